// file_write: the writers of network problem files (NET text, DIMACS, or any
// problem format through the network's LP form), the network basis files, the
// conversion of a network into an LP and the embedded-network writer.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "api/api.h"
#include "files/files.h"
#include "io/io.h"
#include "network/fields_int.h"
#include "network/network_int.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

constexpr double kNetInf = 1e20;

vrnchannel *error_channel(Environment *env) { return env->channel_ptr[0]; }

// A number as the LP writer writes it, with "-" before a negative one.
int put_number(Environment *env, vrnchannel *ch, double v) {
  char text[40];
  int st = 0;
  const int n = lpf_format_number(text, env->lp_params->datacheck, &st, std::fabs(v));
  text[n] = '\0';
  if (st) return st;
  msg_printf(env, ch, "%s%s", v < 0 ? "-" : "", text);
  return 0;
}

// True when the NET reader reads the name back as itself: a word of at most
// 255 bytes (no blank, control byte or one of * [ ] + - < > : = ^) that begins
// with no digit, point or backslash and is no keyword.
bool net_keyword(const char *name) {
  for (const char *w : {"ARCS", "SUPPLY", "DEMAND", "BOUNDS", "OBJECTIVE", "ENDNETWORK", "MAX", "MAXIMIZE", "MIN",
                        "MINIMIZE", "NETWORK", "FREE", "INF", "INFINITY"})
    if (util_equal_nocase(name, w)) return true;
  return false;
}

// A byte that ends a word of NET text.
bool ends_word(unsigned char c) { return c <= ' ' || c == 127 || std::strchr("*[]+-<>:=^", c); }

// A first byte that starts no word: a digit or a point (a number), a backslash (a comment).
bool starts_no_word(unsigned char c) { return (c >= '0' && c <= '9') || c == '.' || c == '\\'; }

bool net_readable_name(const char *name) {
  if (!name || !name[0] || starts_no_word(static_cast<unsigned char>(name[0]))) return false;
  size_t n = 0;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; ++p, ++n)
    if (ends_word(*p)) return false;
  return n <= 255 && !net_keyword(name);
}

// The problem name as the one word the header reader takes for it: every
// byte that would end the word becomes "_" ("gfrd-pnc" would read as a word
// and a bad sign), and "_" goes before a name that begins with a digit, a
// point or a backslash or that is a keyword; at most 255 bytes, not cut
// inside a UTF-8 character.
void header_word(const char *pn, char (&word)[260]) {
  size_t n = 0, k = 0;
  if (pn[0] && (starts_no_word(static_cast<unsigned char>(pn[0])) || net_keyword(pn))) word[n++] = '_';
  const size_t len = std::strlen(pn);
  for (; k < len && n < 255; ++k) {
    const unsigned char c = static_cast<unsigned char>(pn[k]);
    word[n++] = ends_word(c) ? '_' : pn[k];
  }
  while (k < len && n > 0 && (static_cast<unsigned char>(pn[k]) & 0xC0) == 0x80) {
    --n;
    --k;
  }
  word[n] = '\0';
}

// The names the NET text gives the nodes (arcs false) or the arcs: each
// object's own name when the reader gives it back as itself and no earlier
// object of its kind has it, otherwise the kind's letter and the 1-based
// index, so that the file reads back as the network written (a repeated arc
// name would move the first arc's ends; a name beginning with a digit would
// stop the read).  *array stays null when every name is kept.
int names_to_write(Environment *env, const vrnnet *net, bool arcs, char ***array, char **block, int64_t *replaced) {
  const char *const *out = nullptr;
  auto node = [](const void *n, int i) { return net_node_name(static_cast<const vrnnet *>(n), i); };
  auto arc = [](const void *n, int i) { return net_arc_name(static_cast<const vrnnet *>(n), i); };
  return util_names_to_write(
      env->allocator, arcs ? nacc_arcs(net) : nacc_nodes(net), arcs ? +arc : +node, net,
      [](const char *name, const void *) { return net_readable_name(name); }, nullptr, arcs ? 'a' : 'n', nullptr,
      &out, array, block, replaced);
}

int write_net_body(Environment *env, vrnnet *net, vrnchannel *ch, const char *const *node_names,
                   const char *const *arc_names) {
  auto node_name = [&](int i) { return node_names ? node_names[i] : net_node_name(net, i); };
  auto arc_name = [&](int k) { return arc_names ? arc_names[k] : net_arc_name(net, k); };
  int st = 0;
  const int sense = nacc_sense(net);
  msg_printf(env, ch, "%s", sense == 1 ? "MINIMIZE NETWORK" : "MAXIMIZE NETWORK");
  const char *pn = net_get_name(net);
  if (pn) {
    char word[260];
    header_word(pn, word);
    msg_printf(env, ch, " %s", word);
  }
  msg_printf(env, ch, "\n");
  const int nn = nacc_nodes(net), na = nacc_arcs(net);
  msg_printf(env, ch, "SUPPLY\n");
  for (int i = 0; !st && i < nn; ++i) {
    const double s = nacc_node(net, i)->supply;
    if (s == 0) continue;
    msg_printf(env, ch, "%.255s : ", node_name(i));
    st = put_number(env, ch, s);
    msg_printf(env, ch, "\n");
  }
  if (!st) msg_printf(env, ch, "ARCS\n");
  for (int k = 0; !st && k < na; ++k) {
    msg_printf(env, ch, "%.255s : ", arc_name(k));
    msg_printf(env, ch, "%.255s -> ", node_name(nacc_tail(net, k)));
    msg_printf(env, ch, "%.255s\n", node_name(nacc_head(net, k)));
  }
  if (!st) msg_printf(env, ch, "OBJECTIVE\n");
  for (int k = 0; !st && k < na; ++k) {
    const double c = nacc_arc(net, k)->cost;
    if (std::fabs(c) <= 1e-10) continue;
    msg_printf(env, ch, "%.255s : ", arc_name(k));
    st = put_number(env, ch, c * sense);
    msg_printf(env, ch, "\n");
  }
  if (!st) msg_printf(env, ch, "BOUNDS\n");
  for (int k = 0; !st && k < na; ++k) {
    const NetArc *a = nacc_arc(net, k);
    const double lo = a->lower, up = a->upper;
    const char *name = arc_name(k);
    if (lo <= -kNetInf && up >= kNetInf) {
      msg_printf(env, ch, " %.255s free\n", name);
    } else if (std::fabs(up - lo) <= 1e-10) {
      msg_printf(env, ch, " %.255s = ", name);
      st = put_number(env, ch, lo);
      msg_printf(env, ch, "\n");
    } else if (na == 1 || up < kNetInf || std::fabs(lo) > 1e-10) {
      msg_printf(env, ch, " ");
      if (lo <= -kNetInf) msg_printf(env, ch, "-inf");
      else st = put_number(env, ch, lo);
      msg_printf(env, ch, " <= %.255s", name);
      if (!st && up < kNetInf) {
        msg_printf(env, ch, " <= ");
        st = put_number(env, ch, up);
      }
      msg_printf(env, ch, "\n");
    }
  }
  if (!st) msg_printf(env, ch, "ENDNETWORK\n");
  return st;
}

int write_net_text(Environment *env, vrnnet *net, vrnchannel *ch) {
  const bool had_names = net_has_names(net);
  int st = net_ensure_names(env, net);
  if (st) return st;
  char **node_array = nullptr, **arc_array = nullptr;
  char *node_block = nullptr, *arc_block = nullptr;
  int64_t node_replaced = 0, arc_replaced = 0;
  st = names_to_write(env, net, false, &node_array, &node_block, &node_replaced);
  if (!st) st = names_to_write(env, net, true, &arc_array, &arc_block, &arc_replaced);
  if (!st && node_replaced + arc_replaced > 0 && env->channel_ptr[1])
    msg_printf(env, env->channel_ptr[1], "Warning:  Output names have been modified to conform to NET format.\n");
  if (!st) st = write_net_body(env, net, ch, node_array, arc_array);
  for (char **p : {&node_block, &arc_block}) mem_free(env->allocator, p);
  for (char ***p : {&node_array, &arc_array}) mem_free(env->allocator, p);
  if (!had_names) net_clear_names(net);
  return st;
}

// A DIMACS number: "%16g" when its six digits give the value back, otherwise
// the fewest digits (up to 17) that do, so that no cost, bound or supply
// changes on its way through the file (six digits would turn a cost of
// 1234567 into 1234570).
const char *dimacs_number(char (&text)[48], double v) {
  int digits = 6;
  std::snprintf(text, sizeof text, "%16.*g", digits, v);
  while (std::isfinite(v) && digits < 17 && std::strtod(text, nullptr) != v)
    std::snprintf(text, sizeof text, "%16.*g", ++digits, v);
  return text;
}

// The DIMACS text; 1530 and nothing written when an arc has a negative upper
// bound, which the format cannot hold (its reader takes a negative capacity
// for an infinite one).
int write_dimacs_text(Environment *env, vrnnet *net, vrnchannel *ch) {
  for (int k = 0; k < nacc_arcs(net); ++k)
    if (nacc_arc(net, k)->upper < 0) return VRNERR_NET_DATA;
  msg_printf(env, ch, "c\n");
  const char *pn = net_get_name(net);
  if (pn) {
    // The reader refuses a byte of 0x80 or more anywhere before the problem
    // line, comments included, and a line feed would end the comment: each
    // character of the (UTF-8) name outside ASCII, and a line feed, is
    // written as '?', so that the file reads back.
    char shown[256];
    int n = 0;
    for (int k = 0; n < 255 && pn[k]; ++k) {
      const auto c = static_cast<unsigned char>(pn[k]);
      if ((c & 0xc0) == 0x80) continue;   // a continuation byte of the character already shown
      shown[n++] = c >= 0x80 || c == '\n' ? '?' : static_cast<char>(c);
    }
    shown[n] = '\0';
    msg_printf(env, ch, "c network problem %s\n", shown);
  } else {
    msg_printf(env, ch, "c network problem\n");
  }
  msg_printf(env, ch, "c\n");
  const int nn = nacc_nodes(net), na = nacc_arcs(net), sense = nacc_sense(net);
  msg_printf(env, ch, sense == -1 ? "p max %lld %lld\n" : "p min %lld %lld\n", static_cast<long long>(nn),
             static_cast<long long>(na));
  for (int i = 0; i < nn; ++i) {
    const double s = nacc_node(net, i)->supply;
    char t[48];
    if (s != 0) msg_printf(env, ch, "n %lld %s\n", static_cast<long long>(i + 1), dimacs_number(t, s));
  }
  for (int k = 0; k < na; ++k) {
    const NetArc *a = nacc_arc(net, k);
    char lo[48], up[48], cost[48];
    msg_printf(env, ch, "a %lld %lld %s %s %s\n", static_cast<long long>(nacc_tail(net, k) + 1),
               static_cast<long long>(nacc_head(net, k) + 1), dimacs_number(lo, a->lower),
               dimacs_number(up, a->upper), dimacs_number(cost, a->cost * sense));
  }
  return 0;
}

// The file type: the given one, else the text between the last two dots of a
// compressed name or after the last dot; 1424 when none fits in 3 characters.
int file_type_of(const char *file_name, const char *given, char out[4]) {
  if (given) {
    if (std::strlen(given) > 3) return VRNERR_BAD_FILETYPE;
    std::strcpy(out, given);
    return 0;
  }
  if (!file_name) return VRNERR_BAD_ARGUMENT;
  int64_t len = 0, sfx = 0;
  io_compression_from_name(file_name, &len, &sfx);
  int64_t end = static_cast<int64_t>(std::strlen(file_name));
  if (sfx > 0 && sfx <= end) end -= sfx;
  int64_t dot = end - 1;
  while (dot >= 0 && file_name[dot] != '.') --dot;
  if (dot < 0 || end - dot - 1 > 3) return VRNERR_BAD_FILETYPE;
  std::memcpy(out, file_name + dot + 1, static_cast<size_t>(end - dot - 1));
  out[end - dot - 1] = '\0';
  return 0;
}

// Opens the stream for writing (a file by its name's suffix, or the device);
// -1422 printed when the file cannot be opened.
int open_for_writing(Environment *env, const char *file_name, vrniodevice *device, IoStream **s) {
  const int st = io_open_stream(env->allocator, env, device ? nullptr : file_name, nullptr, nullptr, nullptr, device,
                                "w", nullptr, 0, nullptr, env->lp_params->fileencoding,
                                device ? io_compression_from_name(file_name, nullptr, nullptr) : IO_COMPRESS_AUTO, s);
  if (st == VRNERR_FAIL_OPEN_WRITE) {
    if (error_channel(env))
      msg_printf(env, error_channel(env), err_format_message(env, VRNERR_FAIL_OPEN_WRITE), file_name);
    return -VRNERR_FAIL_OPEN_WRITE;
  }
  return st;
}

int write_problem(Environment *env, vrnnet *net, const char *file_name, vrniodevice *device, const char *given) {
  if (!lp_env_is_valid(env)) return VRNERR_NO_ENVIRONMENT;
  if (!net_is_valid_network(net)) return VRNERR_NO_PROBLEM;
  char type[4];
  int st = file_type_of(file_name, given, type);
  if (st) return st;
  int letter = 0;
  if (util_equal_nocase(type, "MIN")) letter = 'd';
  else if (util_equal_nocase(type, "NET")) letter = 'n';
  if (!letter) {
    // Any other format through the network's LP form.
    char *converted = nullptr;
    const char *pname = net_get_name(net);
    if (!pname) {
      st = io_convert_file_name(env, file_name, &converted);
      pname = converted;
    }
    vrnlp *lp = nullptr;
    if (!st) lp = lp_create_problem(env, &st, pname);
    mem_free(env->allocator, &converted);
    if (!st) st = lp_copy_network_to_lp(env, lp, net);
    if (!st)
      st = device ? io_write_problem_device(env, lp, file_name, device, type)
                  : io_write_problem_file(env, lp, file_name, type);
    if (lp) lp_free_problem(env, &lp);
    return st;
  }
  IoStream *s = nullptr;
  st = open_for_writing(env, file_name, device, &s);
  if (st) return st;
  vrnchannel ch;
  msg_init_channel(env, &ch);
  const int dst = msg_add_stream_dest(env, &ch, s);
  st = dst;
  if (!st) {
    const char *enc = io_stream_encoding_name(s);
    if (enc) msg_printf(env, &ch, letter == 'n' ? "\\ENCODING=%s\n" : "c ENCODING=%s\n", enc);
    st = net_write_problem_text(env, net, &ch, letter);
  }
  const int del = dst ? 0 : msg_del_stream_dest(env, &ch, s);
  const int cs = io_close_stream(env->allocator, &s);
  msg_clear_channel(env, &ch);
  return st ? st : del ? del : cs;
}

// ---------------------------------------------------------------------------
// Basis files

int write_basis(Environment *env, vrnnet *net, const char *file_name, vrniodevice *device) {
  if (!lp_env_is_valid(env)) return VRNERR_NO_ENVIRONMENT;
  if (!net_is_valid_network(net)) return VRNERR_NO_PROBLEM;
  const bool had_names = net_has_names(net);
  int st = net_ensure_names(env, net);
  if (st) return st;
  if (nacc_state(net) == 1) net_check_start_basis(net, env_counter(env));
  if (nacc_state(net) == 0) st = VRNERR_NO_BASIS;
  const int nn = nacc_nodes(net), na = nacc_arcs(net), root = nacc_root(net);
  // Each nonbasic node other than the root is written with a basic arc of its
  // own: a basis that has fewer basic arcs than such nodes is none.
  if (!st) {
    int64_t basic = 0, nonbasic_nodes = 0;
    for (int k = 0; k < na; ++k) basic += nacc_arc(net, k)->status == 1;
    for (int i = 0; i < nn; ++i) nonbasic_nodes += i != root && nacc_node(net, i)->artificial_status != 1;
    clk_charge(env_counter(env), static_cast<uint64_t>(na) + static_cast<uint64_t>(nn));
    if (basic < nonbasic_nodes) st = VRNERR_NO_BASIS;
  }
  if (!st && (!file_name || !file_name[0])) st = VRNERR_NO_FILENAME;
  IoStream *s = nullptr;
  if (!st) st = open_for_writing(env, file_name, device, &s);
  if (!st) {
    Allocator *a = env->allocator;
    const char *enc = io_stream_encoding_name(s);
    if (enc) io_stream_printf(a, s, "* ENCODING=%s\n", enc);
    const char *pn = net_get_name(net);
    int qst = 0;
    io_stream_printf(a, s, "NAME          %s  Iterations %lld  Rows %lld  Cols %lld\n", pn ? pn : "netbasis",
                     static_cast<long long>(net_get_itcnt(env, net, &qst)), static_cast<long long>(nn),
                     static_cast<long long>(na));
    int k = 0;
    for (int i = 0; i < nn; ++i) {
      if (i == root || nacc_node(net, i)->artificial_status == 1) continue;
      while (k < na && nacc_arc(net, k)->status != 1) ++k;
      if (k >= na) break;
      io_stream_printf(a, s, " XL %-8s  %-8s\n", net_arc_name(net, k), net_node_name(net, i));
      ++k;
    }
    for (int j = 0; j < na; ++j)
      if (nacc_arc(net, j)->status == 2) io_stream_printf(a, s, " UL %-8s\n", net_arc_name(net, j));
    io_stream_printf(a, s, "ENDATA\n");
    clk_charge(env_counter(env), static_cast<uint64_t>(na) + static_cast<uint64_t>(nn));
    st = io_close_stream(a, &s);
  }
  if (!had_names) net_clear_names(net);
  return st;
}

int read_basis(Environment *env, vrnnet *net, IoStream *s) {
  const bool had_names = net_has_names(net);
  int st = net_ensure_names(env, net);
  if (st) return st;
  const int nn = nacc_nodes(net), na = nacc_arcs(net);
  int *as = mem_alloc_n<int>(env, na > 0 ? na : 1);
  int *ns = mem_alloc_n<int>(env, nn > 0 ? nn : 1);
  if (!as || !ns) st = VRNERR_NO_MEMORY;
  if (!st) {
    const char *const *an = na ? util_get_name_array(nacc_arc_names(net)) : nullptr;
    const char *const *nm = nn ? util_get_name_array(nacc_node_names(net)) : nullptr;
    st = io_read_basis_statuses(env, s, na, nn, an, nm, as, ns);
  }
  if (!st) st = net_copy_start_basis(env, net, as, ns);
  mem_free(env->allocator, &as);
  mem_free(env->allocator, &ns);
  if (!had_names) net_clear_names(net);
  return st;
}

}  // namespace

int net_write_problem_text(Environment *env, vrnnet *net, vrnchannel *channel, int letter) {
  if (!lp_env_is_valid(env)) return VRNERR_NO_ENVIRONMENT;
  if (!net_is_valid_network(net)) return VRNERR_NO_PROBLEM;
  if (!channel) return 1051;
  if (letter == 'n') return write_net_text(env, net, channel);
  if (letter == 'd') return write_dimacs_text(env, net, channel);
  return 0;
}

int net_writeprob(Environment *env, vrnnet *net, const char *file_name, const char *file_type) {
  return write_problem(env, net, file_name, nullptr, file_type);
}

int net_writeprobdev(Environment *env, vrnnet *net, const char *file_name, vrniodevice *device,
                     const char *file_type) {
  if (!device) return VRNERR_NULL_POINTER;
  return write_problem(env, net, file_name, device, file_type);
}

int net_basewrite(Environment *env, vrnnet *net, const char *file_name) {
  return write_basis(env, net, file_name, nullptr);
}

int net_basewritedev(Environment *env, vrnnet *net, const char *file_name, vrniodevice *device) {
  if (!device) return VRNERR_NULL_POINTER;
  return write_basis(env, net, file_name, device);
}

int net_readcopybase(Environment *env, vrnnet *net, const char *file_name) {
  if (!lp_env_is_valid(env)) return VRNERR_NO_ENVIRONMENT;
  if (!net_is_valid_network(net)) return VRNERR_NO_PROBLEM;
  if (!file_name) return VRNERR_NULL_POINTER;
  IoStream *s = nullptr;
  int st = io_open_stream(env->allocator, env, file_name, nullptr, nullptr, nullptr, nullptr, "rb", ".bas", 0,
                          nullptr, env->lp_params->fileencoding, IO_COMPRESS_AUTO, &s);
  if (st) return st;
  st = read_basis(env, net, s);
  const int cs = io_close_stream(env->allocator, &s);
  return st ? st : cs;
}

int net_readcopybase_memory(const vrnenv *handle, vrnnet *net, const char *name, const char *buffer, int64_t size) {
  Environment *env = api_resolve(handle);
  if (!env) return VRNERR_NO_ENVIRONMENT;
  int st = env_check(env, nullptr);
  if (!st && !net_is_valid_network(net)) st = VRNERR_NO_PROBLEM;
  if (!st && net_is_in_use(net)) st = VRNERR_IN_INFOCALLBACK;
  if (!st && !name) st = VRNERR_NULL_POINTER;
  if (!st && size > 0 && !buffer) st = VRNERR_NULL_POINTER;
  if (!st) {
    IoStream *s = nullptr;
    st = io_open_stream(env->allocator, env, nullptr, buffer ? buffer : "", nullptr, nullptr, nullptr, "rb", nullptr,
                        size < 0 ? 0 : size, nullptr, env->lp_params->fileencoding, IO_COMPRESS_AUTO, &s);
    if (!st) {
      st = read_basis(env, net, s);
      const int cs = io_close_stream(env->allocator, &s);
      if (!st) st = cs;
    }
  }
  return api_finish(env, st, false);
}

// ---------------------------------------------------------------------------
// Network to LP

int net_build_lp_from_network(Environment *env, NetExtraction *rec, vrnnet *net, vrnlp *lp) {
  if (!lp_env_is_valid(env)) return VRNERR_NO_ENVIRONMENT;
  if (!rec || !net_is_valid_network(net) || !lp_is_valid(lp)) return VRNERR_NULL_POINTER;
  const int nn = nacc_nodes(net), na = nacc_arcs(net), sense = nacc_sense(net);
  mem_free(env->allocator, &rec->node_map);
  mem_free(env->allocator, &rec->arc_map);
  rec->node_map = mem_alloc_n<int>(env, nn + 1);
  rec->arc_map = mem_alloc_n<int>(env, na + 1);
  const int64_t nz = 2 * static_cast<int64_t>(na);
  double *obj = mem_alloc_n<double>(env, na + 1), *rhs = mem_alloc_n<double>(env, nn + 1);
  char *sen = mem_alloc_n<char>(env, nn + 1);
  int64_t *beg = mem_alloc_n<int64_t>(env, na + 1);
  int *cnt = mem_alloc_n<int>(env, na + 1), *ind = mem_alloc_n<int>(env, nz + 1);
  double *val = mem_alloc_n<double>(env, nz + 1), *lb = mem_alloc_n<double>(env, na + 1),
         *ub = mem_alloc_n<double>(env, na + 1);
  int st = 0;
  if (!rec->node_map || !rec->arc_map || !obj || !rhs || !sen || !beg || !cnt || !ind || !val || !lb || !ub)
    st = VRNERR_NO_MEMORY;
  if (!st) {
    for (int i = 0; i < nn; ++i) {
      rhs[i] = nacc_node(net, i)->supply;
      sen[i] = 'E';
      rec->node_map[i] = i;
    }
    int64_t p = 0;
    for (int k = 0; k < na; ++k) {
      const NetArc *a = nacc_arc(net, k);
      obj[k] = a->cost * sense;
      lb[k] = a->lower;
      ub[k] = a->upper;
      rec->arc_map[k] = k;
      beg[k] = p;
      const int t = nacc_tail(net, k), h = nacc_head(net, k);
      if (t != h) {
        const int r1 = t < h ? t : h, r2 = t < h ? h : t;
        ind[p] = r1;
        val[p++] = r1 == t ? 1.0 : -1.0;
        ind[p] = r2;
        val[p++] = r2 == t ? 1.0 : -1.0;
      }
      cnt[k] = static_cast<int>(p - beg[k]);
    }
    clk_charge(env_counter(env), 2u * static_cast<uint64_t>(nn) + 6u * static_cast<uint64_t>(na));
    const bool names = net_has_names(net);
    const char *const *cn = names && na ? util_get_name_array(nacc_arc_names(net)) : nullptr;
    const char *const *rn = names && nn ? util_get_name_array(nacc_node_names(net)) : nullptr;
    st = lp_copy_lp(env, lp, na, nn, sense, obj, rhs, sen, beg, cnt, ind, val, lb, ub, nullptr, cn, rn);
  }
  if (!st) st = lp_chg_probname(env, lp, net_get_name(net));
  if (!st) {
    rec->rows = nn;
    rec->cols = na;
    rec->nodes = nn;
    rec->arcs = na;
  }
  mem_free(env->allocator, &obj);
  mem_free(env->allocator, &rhs);
  mem_free(env->allocator, &sen);
  mem_free(env->allocator, &beg);
  mem_free(env->allocator, &cnt);
  mem_free(env->allocator, &ind);
  mem_free(env->allocator, &val);
  mem_free(env->allocator, &lb);
  mem_free(env->allocator, &ub);
  return st;
}

int lp_copy_network_to_lp(Environment *env, vrnlp *lp, vrnnet *net) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  NetExtraction *rec = net_create_extraction(env, &st);
  if (!rec) return st ? st : VRNERR_NO_MEMORY;
  st = net_build_lp_from_network(env, rec, net, lp);
  if (!st && net_has_solution(net)) st = net_basis_network_to_lp(env, rec, net, nullptr, nullptr, lp, nullptr, nullptr);
  net_free_extraction(env, &rec);
  return st;
}

// ---------------------------------------------------------------------------
// Embedded network

int net_write_embedded_network(Environment *env, vrnlp *lp, const char *file_name, vrniodevice *device) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  if (lp_is_mip(lp)) return VRNERR_NOT_FOR_MIP;
  if (lp_is_qp(lp)) return VRNERR_NOT_FOR_QP;
  if (lp_is_qcp(lp)) return VRNERR_NOT_FOR_QCP;
  lp_unscale_temporarily(env, lp);
  vrnlp *src = lp;
  bool made_here = false;
  if (lp->presolve) {
    src = lp->presolve->reduced;
    if (!src) return VRNERR_PRESLV_NO_PROB;
  } else if (env->lp_params->preind) {
    if (pre_run_presolve(env, lp, -1, nullptr) == 0 && lp->presolve) {
      made_here = true;
      src = lp->presolve->reduced;
      if (!src) st = VRNERR_PRESLV_NO_PROB;
      else lp_unscale_temporarily(env, src);
    }
  }
  vrnnet *net = nullptr;
  if (!st && (!src || !src->data)) st = VRNERR_NO_PROBLEM;
  if (!st) net = net_create_network(env, &st, src->data->name);
  if (!st) {
    // The names are withheld for the extraction: the network carries none.
    ProblemData *d = src->data;
    char **rn = d->rowname, **cn = d->colname;
    d->rowname = nullptr;
    d->colname = nullptr;
    st = net_extract_from_lp(env, net, src, nullptr, nullptr);
    d->rowname = rn;
    d->colname = cn;
  }
  if (!st) st = write_problem(env, net, file_name, device, "mps");
  if (net) net_free_network(env, &net);
  if (made_here) pre_discard_presolve(env, lp);
  return st;
}
