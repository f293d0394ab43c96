// The projection routines that project selects by kind, and the constants that the two conic
// set-ups leave for their routines. Every routine takes the latitude phi and the longitude
// difference dlam from the central meridian (radians, east positive) and gives the easting X and
// northing Y in metres, before scaling.
#pragma once

// The fitted series and formulas are defined by their order of operations: a multiply and an add
// must stay two roundings, never one fused multiply-add. The build compiles every source of the
// program with -ffp-contract=off for that reason.

#include <cstdint>

namespace mapconv {

using routine = void (*)(double phi, double dlam, double& X, double& Y);

// The routine of a kind: the table of kinds, with the polyconic for every iproj outside 1 to 9.
routine routine_of(std::int32_t iproj);

void polyconic(double phi, double dlam, double& X, double& Y);    // kind 1 and unknown kinds
void tmzone(double phi, double dlam, double& X, double& Y);       // kind 2
void mercator(double phi, double dlam, double& X, double& Y);     // kind 3
void lambert(double phi, double dlam, double& X, double& Y);      // kind 4, after lambertset
void albers(double phi, double dlam, double& X, double& Y);       // kinds 5 to 7, after albersset
void polarstereo(double phi, double dlam, double& X, double& Y);  // kind 8
void tmsphere(double phi, double dlam, double& X, double& Y);     // kind 9

// The cone that lambertset computes: n the cone constant, aF the radius factor in metres.
struct lambert_cone {
  double n;
  double aF;
};
const lambert_cone& lambert_constants();

// The conic that albersset selects: n the cone constant, K the authalic sine of the first
// standard parallel (a 32-bit value), A = a^2 q_p / n and B the squared radius of the first
// standard parallel, square metres.
struct albers_cone {
  double n;
  float K;
  double A;
  double B;
};
const albers_cone& albers_constants();

}  // namespace mapconv
