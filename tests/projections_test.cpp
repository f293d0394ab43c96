// The projections: value tables of every routine, the kinds table and its scaling, the zone
// limits, the symmetries, the conic set-ups and the floating-point failures.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "mapconv/projections/fpmath.h"
#include "mapconv/projections/project.h"

namespace {

using mapconv::projection;

constexpr double deg = 0.0174532925199433;  // the degree factor of project
constexpr double driver_deg = 0.0174532925;  // the driver's factor for the standard parallels

// The projection of a kind as a run sets it up; Lambert gets the default parallels.
projection set_up(std::int32_t iproj) { return mapconv::projection_of(iproj, 33.0 * driver_deg, 45.0 * driver_deg); }

struct projected {
  float x;
  float y;
};

projected project_point(float lat, float lon, float cm, float sca, std::int32_t iproj) {
  projected p{};
  const auto failure = mapconv::project(set_up(iproj), lat, lon, p.x, p.y, cm, sca);
  EXPECT_FALSE(failure) << "iproj " << iproj << " lat " << lat << " lon " << lon << ": " << failure.condition;
  return p;
}

// The routine of kind 1 alone, in radians and metres.
void polyconic(double phi, double dlam, double& X, double& Y) { mapconv::forward(set_up(1), phi, dlam, X, Y); }

// Each table line: iproj, latitude and dlam in degrees, X and Y in metres to 0.1 m, or
// "no-data" for both.
TEST(Projections, ValueTablesInDoublePrecisionBeforeScaling) {
  for (const char* name : {"polyconic", "tmzone", "mercator", "tmsphere", "polarstereo", "lambert", "albers"}) {
    const std::string path = std::string(SUITE_SOURCE_DIR) + "/tests/data/projections/" + name + ".txt";
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;
    int rows = 0;
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream fields(line);
      std::int32_t iproj = 0;
      double lat = 0, dlam = 0;
      std::string xs, ys;
      ASSERT_TRUE(fields >> iproj >> lat >> dlam >> xs >> ys) << path << ": " << line;
      double X = 0, Y = 0;
      mapconv::forward(set_up(iproj), lat * deg, dlam * deg, X, Y);
      if (xs == "no-data") {
        EXPECT_EQ(X, 1.0E30) << name << ": " << line;
        EXPECT_EQ(Y, 1.0E30) << name << ": " << line;
      } else {
        // Given to 0.1 m: the value must round to it.
        EXPECT_NEAR(X, std::stod(xs), 0.05 + 1e-7) << name << ": " << line;
        EXPECT_NEAR(Y, std::stod(ys), 0.05 + 1e-7) << name << ": " << line;
      }
      ++rows;
    }
    EXPECT_GT(rows, 0) << path;
  }
}

TEST(Projections, ScaledResultsAndTheKindsOutsideTheTableArePolyconic) {
  // lat 0, lon - cm 3 degrees at sca 1, then the default sca 0.001 (kilometres).
  const struct {
    std::int32_t iproj;
    float sca;
    double x;
    double tolerance;
  } cases[] = {
      {1, 1.0f, 333962.1, 0.05}, {2, 1.0f, 333982.0, 0.05}, {3, 1.0f, 333962.1, 0.05}, {1, 0.001f, 333.9621, 5e-5},
  };
  for (const auto& c : cases) {
    const projected p = project_point(0.0f, -97.0f, -100.0f, c.sca, c.iproj);
    EXPECT_NEAR(p.x, c.x, c.tolerance) << "iproj " << c.iproj;
    EXPECT_NEAR(p.y, 0.0f, 1e-6) << "iproj " << c.iproj;  // Mercator: up to the rounding of pi/2
  }

  const float points[][2] = {{0.0f, 3.0f}, {40.0f, -4.0f}, {-33.0f, 3.0f}, {70.0f, 30.0f}, {89.5f, 179.0f}};
  for (std::int32_t iproj : {0, 10, -3, INT32_MIN, INT32_MAX}) {
    for (const auto& pt : points) {
      const projected want = project_point(pt[0], pt[1], 0.0f, 0.001f, 1);
      const projected got = project_point(pt[0], pt[1], 0.0f, 0.001f, iproj);
      EXPECT_EQ(got.x, want.x) << "iproj " << iproj;
      EXPECT_EQ(got.y, want.y) << "iproj " << iproj;
    }
  }
}

TEST(Projections, CentralMeridianGivesZeroEastingForEveryKind) {
  for (std::int32_t iproj = -1; iproj <= 10; ++iproj) {
    for (float lat : {-75.0f, -30.0f, 0.0f, 12.5f, 45.0f, 79.0f}) {
      for (float cm : {-100.0f, 0.0f, 123.25f}) {
        const projected p = project_point(lat, cm, cm, 0.001f, iproj);
        EXPECT_EQ(p.x, 0.0f) << "iproj " << iproj << " lat " << lat << " cm " << cm;
      }
    }
  }
}

// The difference lon - cm is formed in double from the two singles and never reduced into
// +-180 degrees.
TEST(Projections, LongitudeDifferenceIsUsedUnreduced) {
  const float lat = 40.0f;
  double X340 = 0, Y340 = 0, Xm20 = 0, Ym20 = 0;
  polyconic(lat * deg, 340.0 * deg, X340, Y340);
  polyconic(lat * deg, -20.0 * deg, Xm20, Ym20);
  ASSERT_GT(std::fabs(X340 - Xm20), 1000.0);
  for (const auto& [lon, cm] : {std::pair{340.0f, 0.0f}, std::pair{170.0f, -170.0f}}) {
    const projected p = project_point(lat, lon, cm, 1.0f, 1);
    EXPECT_EQ(p.x, static_cast<float>(X340)) << lon << " " << cm;
    EXPECT_EQ(p.y, static_cast<float>(Y340)) << lon << " " << cm;
  }
  // A difference that is not a single of its own: 0.1 - (-0.2) in double, not 0.3.
  const float lon = 0.1f, cm = -0.2f;
  double X = 0, Y = 0;
  polyconic(lat * deg, (static_cast<double>(lon) - static_cast<double>(cm)) * deg, X, Y);
  EXPECT_EQ(project_point(lat, lon, cm, 1.0f, 1).x, static_cast<float>(X));
}

TEST(Projections, PolyconicSymmetries) {
  for (double lat : {0.0, 1.0, 33.0, 60.0, 89.0, 90.0}) {
    for (double dlam : {0.5, 3.0, 30.0, 179.0}) {
      double X = 0, Y = 0, Xs = 0, Ys = 0, Xw = 0, Yw = 0;
      polyconic(lat * deg, dlam * deg, X, Y);
      polyconic(-lat * deg, dlam * deg, Xs, Ys);   // mirrored across the equator
      polyconic(lat * deg, -dlam * deg, Xw, Yw);   // mirrored across the central meridian
      EXPECT_EQ(Xs, X) << lat << " " << dlam;
      EXPECT_EQ(Ys, -Y) << lat << " " << dlam;
      EXPECT_EQ(Xw, -X) << lat << " " << dlam;
      EXPECT_EQ(Yw, Y) << lat << " " << dlam;
      EXPECT_TRUE(std::isfinite(X) && std::isfinite(Y));
    }
  }
  double X = 0, Y = 0;
  polyconic(0.0, 3.0 * deg, X, Y);
  EXPECT_EQ(X, 0.999999995715749 * 6378206.402718907 * (3.0 * deg));
  EXPECT_EQ(Y, 0.0);
}

// The zone limits through project with float degrees; a value equal to a limit is inside.
TEST(Projections, TransverseMercatorZoneLimits) {
  const float sca = 0.001f;
  const float none = static_cast<float>(1.0E30 * sca);
  const struct {
    float lat;
    float dlam;
    bool inside;
  } cases[] = {
      {0, 3.5f, true},   {0, -3.5f, true},   {0, 3.51f, false},  {0, -3.51f, false},
      {80, 0, true},     {-80, 0, true},     {80.01f, 0, false}, {-80.01f, 0, false},
      {80, 3.5f, true},  {80.01f, 3.5f, false}, {45, 3.51f, false},
  };
  for (const auto& c : cases) {
    const projected p = project_point(c.lat, -100.0f + c.dlam, -100.0f, sca, 2);
    if (c.inside) {
      EXPECT_LT(std::fabs(p.x), 1.0E4f) << c.lat << " " << c.dlam;
      EXPECT_LT(std::fabs(p.y), 1.0E4f) << c.lat << " " << c.dlam;
    } else {
      EXPECT_EQ(p.x, none) << c.lat << " " << c.dlam;
      EXPECT_EQ(p.y, none) << c.lat << " " << c.dlam;
    }
  }
  // A no-data value scaled beyond the 32-bit range stays no-data and is no failure.
  const projected far = project_point(0.0f, 10.0f, 0.0f, 1.0E10f, 2);
  EXPECT_TRUE(std::isinf(far.x) && far.x > 0);
}

TEST(Projections, AlbersFirstStandardParallelLiesAtRadiusRootB) {
  const struct {
    std::int32_t iproj;
    double phi1;
  } conics[] = {{5, 29.5}, {6, 55.0}, {7, 8.0}};
  for (const auto& c : conics) {
    const projection P = set_up(c.iproj);
    double X = 0, Y = 0;
    mapconv::forward(P, c.phi1 * deg, 0.0, X, Y);
    EXPECT_EQ(X, 0.0);
    EXPECT_NEAR(-Y, std::sqrt(P.albers.B), 0.5) << c.iproj;
    // The pole is not the apex.
    mapconv::forward(P, 90.0 * deg, 0.0, X, Y);
    EXPECT_LT(Y, -5.0E5) << c.iproj;
  }
  // Each kind its own conic.
  const struct {
    std::int32_t iproj;
    double n;
  } selection[] = {{5, 0.602903493787094}, {6, 0.8627447947235632}, {7, 0.2241096394314637}};
  for (const auto& s : selection) EXPECT_EQ(set_up(s.iproj).albers.n, s.n) << s.iproj;
}

TEST(Projections, LambertConeOfStandardParallels) {
  const struct {
    double phi1, phi2;
    double n, n_tolerance;
    double aF, aF_tolerance;
  } cases[] = {
      {33 * 0.017453292519943295, 45 * 0.017453292519943295, 0.6304998918560341, 1e-15, 12452654.733753, 1e-6},
      {33 * driver_deg, 45 * driver_deg, 0.6304998912477568, 1e-15, 12452654.740333, 1e-6},
      {0.575958656, 0.785398167, 0.6304998943733914, 1e-15, 12452654.706669, 1e-6},
      {-0.6, -0.8, -0.6453181146, 1e-10, -12308681.37, 0.005},
  };
  for (const auto& c : cases) {
    const projection P = mapconv::projection_of(4, c.phi1, c.phi2);
    EXPECT_FALSE(P.parallels_replaced);
    EXPECT_NEAR(P.lambert.n, c.n, c.n_tolerance) << c.phi1 << " " << c.phi2;
    EXPECT_NEAR(P.lambert.aF, c.aF, c.aF_tolerance) << c.phi1 << " " << c.phi2;
  }
}

// The set-up only replaces the parallels and says so in the projection; the driver tells the
// user.
TEST(Projections, LambertReplacesUnusableParallels) {
  const double rejected[][2] = {{0.5, 0.5}, {-0.5, 0.5}, {0.0, 0.3}, {0.3, 0.0}, {0.0, 0.0}, {-0.2, -0.2}};
  for (const auto& r : rejected) {
    const projection P = mapconv::projection_of(4, r[0], r[1]);
    EXPECT_TRUE(P.parallels_replaced) << r[0] << " " << r[1];
    // The cone of the fallback parallels 0.575958656 and 0.785398167.
    EXPECT_NEAR(P.lambert.n, 0.6304998943733914, 1e-15) << r[0] << " " << r[1];
    EXPECT_NEAR(P.lambert.aF, 12452654.706669, 1e-6) << r[0] << " " << r[1];
  }
}

// The mathematical functions of the projections raise the same flag for the same argument on
// every host, and give the same value: a pole raises division by zero, a domain error invalid
// operation, a result too large overflow; ordinary and quiet arguments raise none of these.
TEST(Projections, MathFunctionsRaiseTheSameFlagsOnEveryHost) {
  namespace fm = mapconv::fpmath;
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr int flags = FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW;
  const struct {
    const char* call;
    double (*f)(double, double);
    double x, y;
    int raised;
    double value;  // NaN: a not-a-number
  } cases[] = {
      {"log(0)", [](double x, double) { return fm::log(x); }, 0.0, 0, FE_DIVBYZERO, -inf},
      {"log(-0)", [](double x, double) { return fm::log(x); }, -0.0, 0, FE_DIVBYZERO, -inf},
      {"log(-1)", [](double x, double) { return fm::log(x); }, -1.0, 0, FE_INVALID, nan},
      {"log(-inf)", [](double x, double) { return fm::log(x); }, -inf, 0, FE_INVALID, nan},
      {"log(nan)", [](double x, double) { return fm::log(x); }, nan, 0, 0, nan},
      {"log(inf)", [](double x, double) { return fm::log(x); }, inf, 0, 0, inf},
      {"sqrt(-1)", [](double x, double) { return fm::sqrt(x); }, -1.0, 0, FE_INVALID, nan},
      {"sqrt(-0)", [](double x, double) { return fm::sqrt(x); }, -0.0, 0, 0, -0.0},
      {"pow(-8, 1/3)", [](double x, double y) { return fm::pow(x, y); }, -8.0, 1.0 / 3.0, FE_INVALID, nan},
      {"pow(-2, 3)", [](double x, double y) { return fm::pow(x, y); }, -2.0, 3.0, 0, -8.0},
      {"pow(0, -1)", [](double x, double y) { return fm::pow(x, y); }, 0.0, -1.0, FE_DIVBYZERO, inf},
      {"pow(-0, -1)", [](double x, double y) { return fm::pow(x, y); }, -0.0, -1.0, FE_DIVBYZERO, -inf},
      {"pow(-0, -2)", [](double x, double y) { return fm::pow(x, y); }, -0.0, -2.0, FE_DIVBYZERO, inf},
      {"pow(1e300, 2)", [](double x, double y) { return fm::pow(x, y); }, 1e300, 2.0, FE_OVERFLOW, inf},
      {"pow(inf, 2)", [](double x, double y) { return fm::pow(x, y); }, inf, 2.0, 0, inf},
      {"sin(inf)", [](double x, double) { return fm::sin(x); }, inf, 0, FE_INVALID, nan},
      {"cos(-inf)", [](double x, double) { return fm::cos(x); }, -inf, 0, FE_INVALID, nan},
      {"tan(inf)", [](double x, double) { return fm::tan(x); }, inf, 0, FE_INVALID, nan},
      {"atan(inf)", [](double x, double) { return fm::atan(x); }, inf, 0, 0, std::atan(inf)},
      {"sin(nan)", [](double x, double) { return fm::sin(x); }, nan, 0, 0, nan},
      {"cos(nan)", [](double x, double) { return fm::cos(x); }, nan, 0, 0, nan},
      {"tan(nan)", [](double x, double) { return fm::tan(x); }, nan, 0, 0, nan},
      {"atan(nan)", [](double x, double) { return fm::atan(x); }, nan, 0, 0, nan},
      {"sqrt(nan)", [](double x, double) { return fm::sqrt(x); }, nan, 0, 0, nan},
      {"pow(nan, 2)", [](double x, double y) { return fm::pow(x, y); }, nan, 2.0, 0, nan},
      {"pow(2, nan)", [](double x, double y) { return fm::pow(x, y); }, 2.0, nan, 0, nan},
      {"pow(nan, 0)", [](double x, double y) { return fm::pow(x, y); }, nan, 0.0, 0, 1.0},
      {"pow(1, nan)", [](double x, double y) { return fm::pow(x, y); }, 1.0, nan, 0, 1.0},
  };
  for (const auto& c : cases) {
    std::feclearexcept(flags);
    // Stored before the flags are read, so the call cannot move past the test.
    volatile double r = c.f(c.x, c.y);
    EXPECT_EQ(std::fetestexcept(flags), c.raised) << c.call;
    const double v = r;
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(v)) << c.call << " gave " << v;
    } else {
      EXPECT_EQ(v, c.value) << c.call;
      EXPECT_EQ(std::signbit(v), std::signbit(c.value)) << c.call;
    }
  }
  std::feclearexcept(flags);
}

// A point without a finite projection ends the run; the flags decide, not a guess.
TEST(Projections, FloatingPointFailuresAreReported) {
  const struct {
    float lat, lon;
    float sca;
    std::int32_t iproj;
    const char* condition;
  } cases[] = {
      {0.0f, 90.0f, 1.0f, 9, "division by zero"},
      {0.0f, -90.0f, 1.0f, 9, "division by zero"},
      {40.0f, 3.0f, 1.0E38f, 1, "overflow"},  // scaled beyond the 32-bit range
      {40.0f, 3.0f, 1.0E38f, 3, "overflow"},
      // A latitude that is not a number (raw input bytes) is not passed on as a result.
      {std::numeric_limits<float>::quiet_NaN(), 3.0f, 1.0f, 1, "invalid operation (logarithm or square root out of domain)"},
      {std::numeric_limits<float>::quiet_NaN(), 3.0f, 1.0f, 8, "invalid operation (logarithm or square root out of domain)"},
  };
  for (const auto& c : cases) {
    float x = 0, y = 0;
    const auto failure = mapconv::project(set_up(c.iproj), c.lat, c.lon, x, y, 0.0f, c.sca);
    ASSERT_TRUE(failure) << "no failure for iproj " << c.iproj << " lat " << c.lat << " lon " << c.lon;
    EXPECT_STREQ(failure.condition, c.condition);
  }

  // A flag left raised by earlier arithmetic of the run is not taken for a failure.
  for (std::int32_t iproj : {1, 3}) {
    std::feraiseexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);
    const projected p = project_point(40.0f, -4.0f, 0.0f, 1.0f, iproj);
    EXPECT_NEAR(p.x, iproj == 1 ? -341469.8 : -445282.8, 0.05) << iproj;
  }

  // The poles of the kinds with a singular tangent: a failure or a finite value, never an
  // infinity or a NaN passed on.
  for (std::int32_t iproj : {3, 4, 9}) {
    for (float lat : {90.0f, -90.0f}) {
      float x = 0, y = 0;
      if (!mapconv::project(set_up(iproj), lat, 10.0f, x, y, 0.0f, 0.001f)) {
        EXPECT_TRUE(std::isfinite(x) && std::isfinite(y)) << iproj << " " << lat;
      }
    }
  }
}

}  // namespace
