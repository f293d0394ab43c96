// The three text jobs side by side with their minimal programs and their peers, in one run, each
// program of ours on 1, 2 and 4 cores (taskset pins every runner; a program of ours takes as
// many threads as it has cores), the others on one:
//   mapconv  text kind 3 "(2f10.4,f10.2)" to kind 3, polyconic, km   minimal_mapconv, proj
//   xyzconv  point records to "(3F11.5)" lines                        minimal_xyzconv, baseline_xyz
//   postconv 40-byte post records to "(2a4,8f8.2)" lines, large values and values like degrees
//                                                                     minimal_postconv, baseline_post
// and mapconv binary kind 2 to kind 2 beside cat of its input. Before any timing, each minimal
// program's output is compared byte for byte with the program's; a difference ends the run. The
// programs then run in alternation, round after round; the medians of wall time (with the
// spread, min to max) and of processor time are reported with their ratios to our one-core
// run, with each program's peak memory (xyzconv's also at a tenth of its records).
// Usage: text_jobs_bench [records] [rounds] [work directory] [cores]
//   records: each job's count (default 1000000); cores: a taskset list of at least four cores
//   (default 0-3), the first one for the one-core runs.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

using benchsupport::outcome;
using benchsupport::run_child;

// A reproducible stream of numbers in [0, 1).
struct numbers {
  std::uint32_t state = 12345;
  double next() {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / 16777216.0;
  }
};

void text_stations(const std::string& dir, long n) {
  std::FILE* f = std::fopen((dir + "/in.txt").c_str(), "w");
  std::FILE* p = std::fopen((dir + "/in.proj").c_str(), "w");
  numbers g;
  for (long i = 0; i < n; ++i) {
    const double lon = 100.0 + 10.0 * g.next();
    const double lat = 30.0 + 20.0 * g.next();
    const double z = 1000.0 * g.next();
    std::fprintf(f, "%10.4f%10.4f%10.2f\n", lon, lat, z);
    std::fprintf(p, "%.4f %.4f\n", -lon, lat);
  }
  std::fclose(f);
  std::fclose(p);
}

void point_records(const std::string& path, long n) {
  benchsupport::record_writer f(path);
  numbers g;
  for (long i = 0; i < n; ++i) {
    const float v[3] = {static_cast<float>(g.next() * 99000.0 - 9000.0), static_cast<float>(g.next() * 90000.0),
                        static_cast<float>(g.next() * 2000.0 - 1000.0)};
    f.put_record(v, 12);
  }
}

void post_records(const std::string& path, long n, bool degrees) {
  benchsupport::record_writer f(path);
  numbers g;
  for (long i = 0; i < n; ++i) {
    char rec[41];
    std::snprintf(rec, 9, "S%07ld", i % 10000000);
    float v[8];
    v[0] = static_cast<float>(degrees ? 100.0 + 10.0 * g.next() : g.next() * 99000.0 - 9000.0);
    v[1] = static_cast<float>(degrees ? 30.0 + 20.0 * g.next() : g.next() * 99000.0 - 9000.0);
    for (int j = 2; j < 8; ++j) v[j] = static_cast<float>(g.next() * 18000.0 - 9000.0);
    std::memcpy(rec + 8, v, sizeof v);
    f.put_record(rec, 40);
  }
}

std::string contents(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// One program of a job: how to run it, and the file it writes (empty: not compared).
struct runner {
  std::string label;
  std::string program;
  std::vector<std::string> args;
  std::string in;   // standard input, named inside the work directory
  std::string out;  // standard output
  std::string written;
};

// The cores of a taskset list "a-b" or "a,b,c,d": the first n of them, as a list again.
std::string first_cores(const std::string& list, int n) {
  std::vector<int> cores;
  std::size_t at = 0;
  while (at < list.size()) {
    std::size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    const std::string part = list.substr(at, end - at);
    const std::size_t dash = part.find('-');
    const int lo = std::atoi(part.c_str());
    const int hi = dash == std::string::npos ? lo : std::atoi(part.c_str() + dash + 1);
    for (int c = lo; c <= hi; ++c) cores.push_back(c);
    at = end + 1;
  }
  std::string out;
  for (int i = 0; i < n && i < static_cast<int>(cores.size()); ++i) {
    if (i != 0) out.append(",");
    out.append(std::to_string(cores[i]));
  }
  return out;
}

// The runner pinned to `cores` by taskset.
runner pinned(runner r, const std::string& cores, const std::string& label) {
  std::vector<std::string> args{"-c", cores, r.program};
  args.insert(args.end(), r.args.begin(), r.args.end());
  r.label = label;
  r.program = "/usr/bin/taskset";
  r.args = args;
  return r;
}

// Ours on 1, 2 and 4 of the cores, then the others on the first core.
std::vector<runner> on_cores(const runner& ours, const std::vector<runner>& others, const std::string& cores) {
  std::vector<runner> all;
  for (int n : {1, 2, 4})
    all.push_back(pinned(ours, first_cores(cores, n), ours.label + " " + std::to_string(n) + "c"));
  for (const runner& r : others) all.push_back(pinned(r, first_cores(cores, 1), r.label));
  return all;
}

struct job {
  std::string name;
  std::vector<runner> runners;  // the first is ours; the others are compared with it and timed beside it
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool have(const std::string& tool) { return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0; }

// Runs every runner once and compares what each wrote with the first one's file.
bool same_bytes(const job& j, const std::string& dir) {
  for (const runner& r : j.runners) {
    const outcome o = run_child(r.program, r.args, dir, r.in, r.out);
    if (o.status != 0) {
      std::fprintf(stderr, "%s: %s exited with status %d\n", j.name.c_str(), r.label.c_str(), o.status);
      return false;
    }
  }
  const std::string ours = contents(dir + "/" + j.runners[0].written);
  for (std::size_t k = 1; k < j.runners.size(); ++k) {
    const runner& r = j.runners[k];
    if (r.written.empty()) continue;
    if (contents(dir + "/" + r.written) != ours) {
      std::fprintf(stderr, "%s: %s wrote other bytes than %s\n", j.name.c_str(), r.label.c_str(),
                   j.runners[0].label.c_str());
      return false;
    }
  }
  return !ours.empty();
}

// Rounds of every runner in turn; prints the medians of wall and processor time, and each
// runner's ratios to ours.
void time_job(const job& j, const std::string& dir, int rounds) {
  std::vector<std::vector<double>> wall(j.runners.size());
  std::vector<std::vector<double>> cpu(j.runners.size());
  std::vector<long> peak(j.runners.size(), 0);
  for (int round = 0; round < rounds; ++round)
    for (std::size_t k = 0; k < j.runners.size(); ++k) {
      const runner& r = j.runners[k];
      const outcome o = run_child(r.program, r.args, dir, r.in, r.out);
      wall[k].push_back(o.seconds);
      cpu[k].push_back(o.cpu_seconds);
      peak[k] = std::max(peak[k], o.peak_kb);
    }
  const double ours = median(wall[0]);
  std::printf("%s\n", j.name.c_str());
  std::printf("  %-20s %8s %17s %10s %10s %8s %10s\n", "", "wall s", "min-max", "ours1c/it", "it/ours1c", "cpu s",
              "peak kB");
  for (std::size_t k = 0; k < j.runners.size(); ++k) {
    const double t = median(wall[k]);
    const auto [lo, hi] = std::minmax_element(wall[k].begin(), wall[k].end());
    std::printf("  %-20s %8.3f %8.3f-%-8.3f %10.2f %10.2f %8.3f %10ld\n", j.runners[k].label.c_str(), t, *lo, *hi,
                ours / t, t / ours, median(cpu[k]), peak[k]);
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const long records = argc > 1 ? std::atol(argv[1]) : 1000000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
  const std::string dir = argc > 3 ? argv[3] : "/tmp/text-jobs-bench";
  const std::string cores = argc > 4 ? argv[4] : "0-3";
  std::system(("mkdir -p '" + dir + "'").c_str());
  const std::string here = benchsupport::own_dir();
  const std::string bin = here + "/../bin/";
  const std::string n = std::to_string(records);

  text_stations(dir, records);
  point_records(dir + "/pts.bin", records);
  post_records(dir + "/post.bin", records, false);
  post_records(dir + "/stations.pst", records, true);
  point_records(dir + "/small_pts.bin", records / 10);
  benchsupport::write_text(dir + "/text.cmd",
                           "&kolvat ifile='in.txt' ofile='out.txt' irec=3 jrec=3 iproj=1 cm=105\n"
                           " ifmt='(2f10.4,f10.2)' ofmt='(2f10.4,f10.2)' &end\n");
  benchsupport::write_text(dir + "/post.cmd",
                           "&kolvat ifile='stations.pst' ofile='out.pst' irec=2 jrec=2 iproj=1 cm=105 &end\n");
  benchsupport::write_text(dir + "/text.answers", "text.cmd\n");
  benchsupport::write_text(dir + "/post.answers", "post.cmd\n");
  benchsupport::write_text(dir + "/xyz.answers", "pts.bin\npts.txt\n");
  benchsupport::write_text(dir + "/small_xyz.answers", "small_pts.bin\nsmall_pts.txt\n");
  benchsupport::write_text(dir + "/postconv.answers", "post.bin\npost.txt\n");
  benchsupport::write_text(dir + "/degrees.answers", "stations.pst\ndegrees.txt\n");

  std::vector<job> jobs;
  {
    std::vector<runner> others{
        {"minimal_mapconv", here + "/minimal_mapconv", {"in.txt", "min.txt"}, "/dev/null", "/dev/null", "min.txt"}};
    if (have("proj"))
      others.push_back({"proj", "/usr/bin/proj", {"+proj=poly", "+ellps=clrk66", "+lon_0=-105", "in.proj"},
                        "/dev/null", "out.proj", ""});
    else
      std::printf("proj is not installed: the mapconv text job has no peer\n");
    jobs.push_back({"mapconv text kind 3 to kind 3, polyconic, km, " + n + " stations",
                    on_cores({"mapconv", bin + "mapconv", {}, "text.answers", "/dev/null", "out.txt"}, others,
                             cores)});
  }
  jobs.push_back(
      {"xyzconv " + n + " points",
       on_cores({"xyzconv", bin + "xyzconv", {}, "xyz.answers", "/dev/null", "pts.txt"},
                {{"minimal_xyzconv", here + "/minimal_xyzconv", {"pts.bin", "min_pts.txt"}, "/dev/null", "/dev/null",
                  "min_pts.txt"},
                 {"baseline_xyz", here + "/baseline_xyz", {"pts.bin", "base_pts.txt"}, "/dev/null", "/dev/null", ""}},
                cores)});
  jobs.push_back(
      {"postconv " + n + " records, large values",
       on_cores({"postconv", bin + "postconv", {}, "postconv.answers", "/dev/null", "post.txt"},
                {{"minimal_postconv", here + "/minimal_postconv", {"post.bin", "min_post.txt"}, "/dev/null",
                  "/dev/null", "min_post.txt"},
                 {"baseline_post", here + "/baseline_post", {"post.bin", "base_post.txt"}, "/dev/null", "/dev/null",
                  ""}},
                cores)});
  jobs.push_back(
      {"postconv " + n + " records, values like degrees",
       on_cores({"postconv", bin + "postconv", {}, "degrees.answers", "/dev/null", "degrees.txt"},
                {{"minimal_postconv", here + "/minimal_postconv", {"stations.pst", "min_degrees.txt"}, "/dev/null",
                  "/dev/null", "min_degrees.txt"}},
                cores)});
  jobs.push_back({"mapconv binary kind 2 to kind 2, " + n + " stations",
                  on_cores({"mapconv", bin + "mapconv", {}, "post.answers", "/dev/null", "out.pst"},
                           {{"cat", "/bin/cat", {"stations.pst"}, "/dev/null", "cat.pst", ""}}, cores)});
  {
    job j{"xyzconv peak memory, a tenth of the points", {}};
    const runner small{"xyzconv", bin + "xyzconv", {}, "small_xyz.answers", "/dev/null", "small_pts.txt"};
    j.runners.push_back(pinned(small, first_cores(cores, 1), "xyzconv 1c"));
    j.runners.push_back(pinned(small, first_cores(cores, 4), "xyzconv 4c"));
    jobs.push_back(j);
  }
  if (!have("cs2cs")) std::printf("cs2cs is not installed\n");
  if (!have("gmt")) std::printf("gmt is not installed: xyzconv has no peer\n");

  for (const job& j : jobs)
    if (!same_bytes(j, dir)) return 1;
  std::printf("every minimal program and baseline wrote the program's bytes; %d rounds\n", rounds);
  for (const job& j : jobs) time_job(j, dir, rounds);
  std::system(("rm -rf '" + dir + "'").c_str());
  return 0;
}
