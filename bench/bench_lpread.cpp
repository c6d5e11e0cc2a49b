// LP reading figures on large shared models: each model is read from its MPS
// file once, written here as LP text (numbers with 17 significant digits,
// names x1, x2, ... and c1, c2, ..., a ranged row as two rows), and that text
// is read and copied into a problem from memory, by the default reader and
// by the generated parser (hidden parameter 1152 set to 1).
// MB/s counts the bytes of the LP text; the time per iteration is the
// milliseconds of one read.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench_models.h"
#include "virnolib.h"

namespace {

using vbench::model_path;
using vbench::Session;

void put_number(std::string *out, double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.17g", v);
  *out += b;
}

// One term " + 3 x12" (the sign written apart), lines broken every 8 terms.
void put_term(std::string *out, double v, int col, int *terms) {
  if (*terms > 0 && *terms % 8 == 0) *out += "\n  ";
  *out += v < 0 ? " - " : " + ";
  put_number(out, v < 0 ? -v : v);
  *out += " x" + std::to_string(col + 1);
  ++*terms;
}

struct LpText {
  std::string text;   // the LP file
  int cols = 0;       // columns of the model
  int nz = 0;         // its nonzeros (a ranged row's twice)
};

// The LP text of a model, made once per process from its MPS file.
const LpText &lp_text(const char *name) {
  static std::map<std::string, LpText> texts;
  auto it = texts.find(name);
  if (it != texts.end()) return it->second;
  Session s;
  if (VRNreadcopyprob(s.env, s.lp, model_path(name).c_str(), nullptr) != 0) std::abort();
  int n = VRNgetnumcols(s.env, s.lp), m = VRNgetnumrows(s.env, s.lp), nz = VRNgetnumnz(s.env, s.lp);
  std::vector<double> obj(n), lb(n), ub(n), rhs(m), rng(m), val(nz + 1);
  std::vector<char> sense(m), ctype(n, 'C');
  std::vector<int> beg(m + 1), ind(nz + 1);
  VRNgetobj(s.env, s.lp, obj.data(), 0, n - 1);
  VRNgetlb(s.env, s.lp, lb.data(), 0, n - 1);
  VRNgetub(s.env, s.lp, ub.data(), 0, n - 1);
  VRNgetrhs(s.env, s.lp, rhs.data(), 0, m - 1);
  VRNgetsense(s.env, s.lp, sense.data(), 0, m - 1);
  VRNgetrngval(s.env, s.lp, rng.data(), 0, m - 1);
  if (VRNgetprobtype(s.env, s.lp) != 0) VRNgetctype(s.env, s.lp, ctype.data(), 0, n - 1);
  int got = 0, surplus = 0;
  if (VRNgetrows(s.env, s.lp, &got, beg.data(), ind.data(), val.data(), nz + 1, &surplus, 0, m - 1) != 0) std::abort();
  beg[m] = got;

  std::string out = "\\ " + std::string(name) + "\n";
  out += VRNgetobjsen(s.env, s.lp) == 1 ? "Minimize\n obj:" : "Maximize\n obj:";
  int terms = 0;
  for (int j = 0; j < n; ++j)
    if (obj[j] != 0) put_term(&out, obj[j], j, &terms);
  out += "\nSubject To\n";
  auto row = [&](int i, const std::string &label, const char *op, double value) {
    out += " " + label + ":";
    int t = 0;
    for (int k = beg[i]; k < beg[i + 1]; ++k) put_term(&out, val[k], ind[k], &t);
    if (t == 0) out += " 0 x1";
    out += op;
    put_number(&out, value);
    out += "\n";
  };
  for (int i = 0; i < m; ++i) {
    std::string label = std::string("c").append(std::to_string(i + 1));
    switch (sense[i]) {
      case 'L': row(i, label, " <= ", rhs[i]); break;
      case 'G': row(i, label, " >= ", rhs[i]); break;
      case 'E': row(i, label, " = ", rhs[i]); break;
      default:   // ranged: rhs .. rhs + range
        row(i, label, " >= ", rng[i] >= 0 ? rhs[i] : rhs[i] + rng[i]);
        row(i, label + "_r", " <= ", rng[i] >= 0 ? rhs[i] + rng[i] : rhs[i]);
        break;
    }
  }
  out += "Bounds\n";
  for (int j = 0; j < n; ++j) {
    std::string x = std::string("x").append(std::to_string(j + 1));
    bool lower_default = lb[j] == 0, upper_default = ub[j] >= 1e20;
    if (ctype[j] == 'B') continue;
    if (lb[j] <= -1e20 && ub[j] >= 1e20) {
      out += " " + x + " free\n";
    } else if (lb[j] == ub[j]) {
      out += " " + x + " = ";
      put_number(&out, lb[j]);
      out += "\n";
    } else if (!lower_default || !upper_default) {
      out += " ";
      if (lb[j] <= -1e20) {
        out += "-inf";
      } else {
        put_number(&out, lb[j]);
      }
      out += " <= " + x + " <= ";
      if (ub[j] >= 1e20) {
        out += "+inf";
      } else {
        put_number(&out, ub[j]);
      }
      out += "\n";
    }
  }
  std::string gens, bins;
  for (int j = 0; j < n; ++j) {
    if (ctype[j] == 'I') gens += " x" + std::to_string(j + 1) + "\n";
    if (ctype[j] == 'B') bins += " x" + std::to_string(j + 1) + "\n";
  }
  if (!gens.empty()) out += "Generals\n" + gens;
  if (!bins.empty()) out += "Binaries\n" + bins;
  out += "End\n";
  LpText &t = texts[name];
  t.text = out;
  t.cols = n;
  t.nz = nz;
  for (int i = 0; i < m; ++i)
    if (sense[i] == 'R') t.nz += beg[i + 1] - beg[i];
  return t;
}

void read_from_memory(benchmark::State &state, const char *name, int reader) {
  const LpText &lp = lp_text(name);
  const std::string &text = lp.text;
  Session s;
  VRNsetintparam(s.env, 1152, reader);
  for (auto _ : state) {
    int st = VRNEreadcopyprob(s.env, s.lp, "bench.lp", text.data(), static_cast<VRNLONG>(text.size()), "LP");
    if (st) state.SkipWithError("read failed");
  }
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(text.size()) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
  if (VRNgetnumcols(s.env, s.lp) != lp.cols || VRNgetnumnz(s.env, s.lp) != lp.nz)
    state.SkipWithError("the model read differs from the one written");
}

const char *const kModels[] = {"netlib/fit2d.mps.gz", "netlib/dfl001.mps.gz", "miplib3/fast0507.mps.gz",
                               "miplib3/rentacar.mps.gz", "netlib/maros-r7.mps.gz"};

struct Register {
  Register() {
    for (int reader = 0; reader < 2; ++reader)
      for (const char *m : kModels)
        benchmark::RegisterBenchmark((std::string(reader ? "LpRead/generated/" : "LpRead/default/") + m).c_str(),
                                     read_from_memory, m, reader)
            ->Unit(benchmark::kMillisecond);
  }
} register_all;

}  // namespace
