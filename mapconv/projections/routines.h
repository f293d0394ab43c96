// The projection routines and set-ups that the table of kinds lists, one source each. Every
// routine has the signature of `routine` (project.h); a set-up completes the projection object
// of its kind with the constants that its routine reads.
#pragma once

// The fitted series and formulas are defined by their order of operations: a multiply and an add
// must stay two roundings, never one fused multiply-add. The build compiles every source of the
// program with -ffp-contract=off for that reason.

#include "mapconv/projections/project.h"

#include "recio/exact_math.h"

namespace mapconv {

void polyconic(const projection& P, double phi, double dlam, double& X, double& Y);    // kind 1, unknown kinds
void tmzone(const projection& P, double phi, double dlam, double& X, double& Y);       // kind 2
void mercator(const projection& P, double phi, double dlam, double& X, double& Y);     // kind 3
void lambert(const projection& P, double phi, double dlam, double& X, double& Y);      // kind 4
void albers(const projection& P, double phi, double dlam, double& X, double& Y);       // kinds 5 to 7
void polarstereo(const projection& P, double phi, double dlam, double& X, double& Y);  // kind 8
void tmsphere(const projection& P, double phi, double dlam, double& X, double& Y);     // kind 9

// Set-up of the Lambert conformal conic: the cone of the standard parallels phi1 and phi2
// (radians), or of 33 and 45 degrees when those are unusable (P.parallels_replaced).
void lambertset(projection& P, double phi1, double phi2);

// Set-up of the Albers conic by P.iproj: below 6 the conic of kind 5 (29.5 and 45.5 degrees),
// 6 the conic of kind 6 (55 and 65 degrees), above 6 the conic of kind 7 (8 and 18 degrees).
void albersset(projection& P, double phi1, double phi2);

}  // namespace mapconv
