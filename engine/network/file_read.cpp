// file_read: the readers of network problem files.  The entry points open the
// stream, empty the network, choose the format by the first significant
// character ("p" or "c" DIMACS, "M", "m" or a backslash NET), run the reader
// and empty the network again when it fails.  The NET reader takes whole lines
// into one reused buffer and cuts its tokens out of it in place; the DIMACS
// reader takes the first character of each line singly and the rest whole.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "api/api.h"
#include "files/files.h"
#include "io/io.h"
#include "network/fields_int.h"
#include "network/network_int.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

constexpr double kNetInf = 1e20;

vrnchannel *error_channel(Environment *env) { return env->channel_ptr[0]; }
vrnchannel *warning_channel(Environment *env) { return env->channel_ptr[1]; }
vrnchannel *results_channel(Environment *env) { return env->channel_ptr[2]; }

// Prints the message of a status on the error channel and returns it negated.
int printed(Environment *env, int code) {
  if (error_channel(env)) msg_printf(env, error_channel(env), "%s", err_format_message(env, code));
  return -code;
}

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool is_control(int c) { return (c >= 0 && c < 32) || c == 127; }
bool ends_word(int c) {
  return is_blank(c) || is_control(c) || c == '*' || c == '[' || c == ']' || c == '+' || c == '-' || c == '<' ||
         c == '>' || c == ':' || c == '=' || c == '^';
}

// ---------------------------------------------------------------------------
// NET tokens

enum TokenKind {
  TK_END,
  TK_ARCS,
  TK_SUPPLY,
  TK_DEMAND,
  TK_BOUNDS,
  TK_OBJECTIVE,
  TK_ENDNETWORK,
  TK_COLON,
  TK_ARROW,
  TK_EQUAL,
  TK_LESS,
  TK_GREATER,
  TK_MAX,
  TK_MIN,
  TK_NETWORK,
  TK_FREE,
  TK_NUMBER,
  TK_NAME,
  TK_BAD
};

struct NetToken {
  int kind = TK_END;
  const char *name = nullptr;
  double value = 0;
};

struct Keyword {
  const char *text;
  int kind;
};
constexpr Keyword kKeywords[] = {
    {"ARCS", TK_ARCS},     {"SUPPLY", TK_SUPPLY},       {"DEMAND", TK_DEMAND},     {"BOUNDS", TK_BOUNDS},
    {"OBJECTIVE", TK_OBJECTIVE}, {"ENDNETWORK", TK_ENDNETWORK}, {"MAX", TK_MAX},    {"MAXIMIZE", TK_MAX},
    {"MIN", TK_MIN},       {"MINIMIZE", TK_MIN},        {"NETWORK", TK_NETWORK},   {"FREE", TK_FREE},
    {"INF", TK_NUMBER},    {"INFINITY", TK_NUMBER},
};

bool is_section(int kind) {
  return kind == TK_ARCS || kind == TK_SUPPLY || kind == TK_DEMAND || kind == TK_BOUNDS || kind == TK_OBJECTIVE ||
         kind == TK_ENDNETWORK;
}

// The reading state of the NET reader.
struct NetLineReader {
  IoStream *stream;
  char *buf = nullptr;
  char held = 0;          // character replaced by the NUL that ends the last token
  int64_t pos = 0;        // read position in the line
  int64_t cap = 0;        // capacity of the buffer
  int64_t len = 0;        // length of the line in the buffer
  Environment *env;
  vrnnet *net;
  int64_t *line;
  int failed = 0;         // a status of the stream or of the number conversion
};

// Extended-precision numeral at p; *end is set after it.  A positive exponent
// above 308 sets the reader's failure (-1435, printed).
double parse_number(NetLineReader &r, const char *p, const char **end) {
  const char *start = p;
  long double v = 0;
  while (*p >= '0' && *p <= '9') v = 10 * v + (*p++ - '0');
  if (*p == '.') {
    ++p;
    long double f = 0, k = 1;
    while (*p >= '0' && *p <= '9') {
      f = 10 * f + (*p++ - '0');
      k *= 10;
    }
    v += f / k;
  }
  if (*p == 'E' || *p == 'e' || *p == 'D' || *p == 'd') {
    ++p;
    int sign = 1;
    if (*p == '+' || *p == '-') sign = *p++ == '-' ? -1 : 1;
    long long e = 0;
    while (*p >= '0' && *p <= '9') {
      if (e < 100000) e = 10 * e + (*p - '0');
      ++p;
    }
    e *= sign;
    if (e > 308) {
      // The text from the numeral to the end of the line, without its line feed.
      int64_t n = static_cast<int64_t>(std::strlen(start));
      while (n > 0 && (start[n - 1] == '\n' || start[n - 1] == '\r')) --n;
      char text[256];
      const int64_t c = n < 255 ? n : 255;
      std::memcpy(text, start, static_cast<size_t>(c));
      text[c] = '\0';
      if (error_channel(r.env))
        msg_printf(r.env, error_channel(r.env), err_format_message(r.env, 1435), static_cast<long long>(*r.line),
                   text);
      r.failed = -1435;
      v = 0;
    } else if (e < -307) {
      v = 0;
    } else {
      for (long long i = 0; i < e; ++i) v *= 10;
      for (long long i = 0; i > e; --i) v /= 10;
    }
  }
  *end = p;
  return static_cast<double>(v);
}

// Makes the next character available; false at the end of the input.
bool fill(NetLineReader &r) {
  if (r.held) {
    r.buf[r.pos] = r.held;
    r.held = 0;
  }
  while (r.pos >= r.len) {
    int64_t n = 0;
    const int st = util_read_line(r.env->allocator, r.stream, &r.buf, &r.cap, &n);
    if (st) {
      r.failed = st;
      return false;
    }
    if (n == 0) return false;
    r.len = n;
    r.pos = 0;
  }
  return true;
}

// Ends the token at position p: the character there is held back.
void cut(NetLineReader &r, int64_t p) {
  r.pos = p;
  if (p < r.len) {
    r.held = r.buf[p];
    r.buf[p] = '\0';
  }
}

NetToken next_token(NetLineReader &r) {
  NetToken t;
  for (;;) {
    if (r.failed || !fill(r)) {
      t.kind = r.failed ? TK_BAD : TK_END;
      return t;
    }
    const int c = static_cast<unsigned char>(r.buf[r.pos]);
    if (c == '\n') {
      ++*r.line;
      ++r.pos;
      continue;
    }
    if (is_blank(c)) {
      ++r.pos;
      continue;
    }
    if (c == '\\') {
      // A comment: the rest of the line goes, its line feed counted.
      r.pos = r.len;
      if (r.buf[r.len - 1] == '\n') r.pos = r.len - 1;
      continue;
    }
    break;
  }
  const int64_t p = r.pos;
  const int c = static_cast<unsigned char>(r.buf[p]);
  const int c1 = p + 1 < r.len ? static_cast<unsigned char>(r.buf[p + 1]) : 0;
  if (c == ':') {
    t.kind = TK_COLON;
    cut(r, p + 1);
  } else if (c == '=') {
    t.kind = TK_EQUAL;
    cut(r, p + 1);
  } else if (c == '<' || c == '>') {
    t.kind = c == '<' ? TK_LESS : TK_GREATER;
    cut(r, p + (c1 == '=' ? 2 : 1));
  } else if (c == '-' && c1 == '>') {
    t.kind = TK_ARROW;
    cut(r, p + 2);
  } else if (c == '+' || c == '-') {
    cut(r, p + 1);
    NetToken n = next_token(r);
    if (n.kind == TK_NUMBER) {
      t.kind = TK_NUMBER;
      t.value = c == '-' ? -n.value : n.value;
    } else {
      t.kind = TK_BAD;
    }
  } else if ((c >= '0' && c <= '9') || c == '.') {
    const char *end = nullptr;
    // The numeral's digits end at a character that is no digit, point,
    // exponent letter or sign, all of which lie inside the line's text.
    t.kind = TK_NUMBER;
    t.value = parse_number(r, r.buf + p, &end);
    if (r.failed) t.kind = TK_BAD;
    cut(r, end - r.buf);
  } else if (c == '*' || c == '[' || c == ']' || c == '^' || is_control(c)) {
    t.kind = TK_BAD;
    cut(r, p + 1);
  } else {
    int64_t q = p;
    while (q < r.len && !ends_word(static_cast<unsigned char>(r.buf[q]))) ++q;
    cut(r, q);
    t.kind = TK_NAME;
    t.name = r.buf + p;
    for (const Keyword &k : kKeywords)
      if (util_equal_nocase(t.name, k.text)) {
        t.kind = k.kind;
        if (k.kind == TK_NUMBER) t.value = kNetInf;
        break;
      }
  }
  return t;
}

// ---------------------------------------------------------------------------
// NET semantics

struct NetBuilder {
  Environment *env;
  vrnnet *net;
  int64_t *line;

  void warn(const char *format, const char *name) {
    if (warning_channel(env)) msg_printf(env, warning_channel(env), format, name, static_cast<long long>(*line));
  }
  int node_index(const char *name) {
    if (nacc_nodes(net) == 0) return -1;
    return util_find_name(nacc_node_names(net), name);
  }
  int arc_index(const char *name) {
    if (nacc_arcs(net) == 0) return -1;
    return util_find_name(nacc_arc_names(net), name);
  }
  // The node of that name, appended with supply 0 when it is new.
  int node(const char *name, int *status) {
    int i = node_index(name);
    if (i >= 0) return i;
    const char *names[1] = {name};
    *status = net_add_nodes(env, net, 1, nullptr, names);
    return *status ? -1 : nacc_nodes(net) - 1;
  }
};

int read_net(Environment *env, vrnnet *net, IoStream *stream, int64_t *line) {
  NetLineReader r{stream, nullptr, 0, 0, 0, 0, env, net, line, 0};
  NetBuilder b{env, net, line};
  int st = 0;
  auto fail = [&](int code) {
    if (r.failed) return r.failed;
    return code == 1537 ? printed(env, 1537) : code;
  };
  NetToken t = next_token(r);
  int sense = 0;
  if (t.kind == TK_MAX) sense = -1;
  else if (t.kind == TK_MIN) sense = 1;
  if (!sense) st = fail(1537);
  if (!st) {
    st = net_chg_objsen(env, net, sense);
    t = next_token(r);
    if (!st && t.kind != TK_NETWORK) st = fail(1537);
  }
  if (!st) {
    t = next_token(r);
    if (t.kind == TK_NAME) {
      st = net_set_prob_name(env, net, t.name);
      if (!st) t = next_token(r);
    }
  }
  while (!st) {
    if (!is_section(t.kind)) {
      st = fail(1537);
      break;
    }
    if (t.kind == TK_ENDNETWORK) break;
    const int section = t.kind;
    t = next_token(r);
    if (section == TK_SUPPLY || section == TK_DEMAND) {
      while (!st && t.kind == TK_NAME) {
        const int i = b.node(t.name, &st);
        if (st) break;
        NetNode *nd = nacc_node(net, i);
        if (nd->supply != 0) b.warn("Supply value for node %.255s overridden near line %lld.\n", t.name);
        t = next_token(r);
        if (t.kind != TK_COLON) break;
        t = next_token(r);
        if (t.kind != TK_NUMBER) break;
        const double v = section == TK_DEMAND ? 0 - t.value : t.value;
        st = net_chg_supply(env, net, 1, &i, &v);
        t = next_token(r);
      }
    } else if (section == TK_ARCS) {
      while (!st && t.kind == TK_NAME) {
        int k = b.arc_index(t.name);
        bool made_tmp = false;
        if (k >= 0) {
          b.warn("Nodes for arc %.255s overridden near line %lld.\n", t.name);
        } else {
          if (nacc_nodes(net) == 0) {
            const char *tmp[1] = {"tmp"};
            st = net_add_nodes(env, net, 1, nullptr, tmp);
            made_tmp = true;
          }
          const int zero = 0;
          const char *an[1] = {t.name};
          if (!st) st = net_add_arcs(env, net, 1, &zero, &zero, nullptr, nullptr, nullptr, an);
          if (st) break;
          k = nacc_arcs(net) - 1;
        }
        t = next_token(r);
        if (t.kind != TK_COLON) break;
        t = next_token(r);
        if (t.kind != TK_NAME) break;
        int tail;
        if (made_tmp && b.node_index(t.name) < 0) {
          st = net_chg_name(env, net, 'n', 0, t.name);
          tail = 0;
        } else {
          tail = b.node(t.name, &st);
        }
        if (st) break;
        t = next_token(r);
        if (t.kind != TK_ARROW) break;
        t = next_token(r);
        if (t.kind != TK_NAME) break;
        const int head = b.node(t.name, &st);
        if (st) break;
        st = net_chg_arc_nodes(env, net, 1, &k, &tail, &head);
        t = next_token(r);
      }
    } else if (section == TK_OBJECTIVE) {
      while (!st && t.kind == TK_NAME) {
        const int k = b.arc_index(t.name);
        if (k < 0) b.warn("Ignoring objective for unknown arc %.255s near line %lld.\n", t.name);
        else if (nacc_arc(net, k)->cost != 0) b.warn("Objective value for arc %.255s overridden near line %lld.\n", t.name);
        t = next_token(r);
        if (t.kind != TK_COLON) break;
        t = next_token(r);
        if (t.kind != TK_NUMBER) break;
        if (k >= 0) st = net_chg_obj(env, net, 1, &k, &t.value);
        t = next_token(r);
      }
    } else {  // BOUNDS
      while (!st && (t.kind == TK_NAME || t.kind == TK_NUMBER)) {
        double lo = 0;
        if (t.kind == TK_NUMBER) {
          lo = t.value;
          t = next_token(r);
          if (t.kind != TK_LESS) break;
          t = next_token(r);
          if (t.kind != TK_NAME) break;
        }
        const int k = b.arc_index(t.name);
        if (k < 0) b.warn("Ignoring bounds for unknown arc %.255s near line %lld.\n", t.name);
        double up = kNetInf;
        t = next_token(r);
        if (t.kind == TK_LESS || t.kind == TK_EQUAL || t.kind == TK_GREATER) {
          const int rel = t.kind;
          t = next_token(r);
          if (t.kind != TK_NUMBER) break;
          if (rel == TK_LESS) up = t.value;
          else if (rel == TK_EQUAL) lo = up = t.value;
          else lo = t.value;
          t = next_token(r);
        } else if (t.kind == TK_FREE) {
          lo = -kNetInf;
          t = next_token(r);
        }
        if (k >= 0) {
          NetArc *a = nacc_arc(net, k);
          const double olo = a->lower, oup = a->upper;
          a->lower = lo;
          a->upper = up;
          if ((olo != 0 && lo != olo) || (oup != kNetInf && up != oup))
            b.warn("Bounds for arc %.255s overridden near line %lld.\n", net_arc_name(net, k));
        }
      }
    }
    if (!st && r.failed) st = r.failed;
  }
  if (!st && r.failed) st = r.failed;
  mem_free(env->allocator, &r.buf);
  return st;
}

// ---------------------------------------------------------------------------
// DIMACS

struct DimacsReader {
  Environment *env;
  IoStream *stream;
  int64_t *line;
  char *buf = nullptr;
  int64_t cap = 0;
  // One character taken singly: the end of the stream gives 1538, a byte of
  // 0x80 or more 1537.
  int getc(int *c) {
    int32_t cp = -1;
    const int st = io_stream_getc(stream, &cp);
    if (st) return st;
    if (cp < 0) return 1538;
    if (cp >= 0x80) return 1537;
    if (cp == '\n') ++*line;
    *c = cp;
    return 0;
  }
  // The rest of the current line, whole.
  int rest(int64_t *n) {
    const int st = util_read_line(env->allocator, stream, &buf, &cap, n);
    if (!st && *n > 0 && buf[*n - 1] == '\n') ++*line;
    if (!st && *n == 0) {
      // An empty rest at the end of the stream: an empty text.
      if (!buf) {
        buf = mem_alloc_n<char>(env, 1);
        if (!buf) return VRNERR_NO_MEMORY;
        cap = 1;
      }
      buf[0] = '\0';
    }
    return st;
  }
  // "m" then "a" (maximise) or "i" (minimise) after blanks, then the rest of
  // the word up to and with the next blank; a line feed ends word and line.
  int sense_word(int *sense, bool *line_ended) {
    int c = 0, st;
    *line_ended = false;
    do {
      st = getc(&c);
    } while (!st && (c == ' ' || c == '\t'));
    if (st) return st;
    if (c != 'm') return 1531;
    st = getc(&c);
    if (st) return st;
    if (c != 'a' && c != 'i') return 1531;
    *sense = c == 'a' ? -1 : 1;
    for (;;) {
      st = getc(&c);
      if (st) return st;
      if (c == ' ' || c == '\t') return 0;
      if (c == '\n') {
        *line_ended = true;
        return 0;
      }
    }
  }
};

// A node line and an arc line of a DIMACS file as read (node numbers from 0).
struct DimacsSupply {
  int32_t node;
  double value;
};
struct DimacsArc {
  int32_t tail, head;
  double lower, upper, cost;
};

// The network of a DIMACS file once it has been read whole: room for the
// declared counts, every node with supply 0 and then the supplies of the node
// lines in their order, the arcs in the order of their lines.
int build_dimacs_network(Environment *env, vrnnet *net, long long nodes, const MemList<DimacsSupply> &supplies,
                         const MemList<DimacsArc> &arcs) {
  const int st = net_grow_network(env, net, static_cast<int>(nodes), arcs.size());
  if (st) return st;
  nacc_nodes(net) = static_cast<int>(nodes);
  nacc_arcs(net) = 0;
  for (int i = 0; i < nodes; ++i) net_init_node_entry(net, nacc_node(net, i), 0.0);
  clk_charge(env_counter(env), static_cast<uint64_t>(nodes));
  for (int64_t j = 0; j < supplies.size(); ++j) nacc_node(net, supplies[j].node)->supply = supplies[j].value;
  for (int64_t k = 0; k < arcs.size(); ++k) {
    const DimacsArc &a = arcs[k];
    net_init_arc_entry(net, nacc_arc(net, static_cast<int>(k)), a.tail, a.head, a.lower, a.upper, a.cost);
  }
  nacc_arcs(net) = static_cast<int>(arcs.size());
  return 0;
}

// The counts of the problem line bound what the lines may name (a node number
// above the node count is an error) and how many arc lines are read, but
// nothing is sized by them before the file has been read: the node and arc
// lines are collected in lists that grow with them, and the network is built
// from those lists at the end, so that a short file whose problem line claims
// billions of nodes or arcs fails with its own error at once.
int read_dimacs(Environment *env, vrnnet *net, IoStream *stream, int64_t *line) {
  DimacsReader d{env, stream, line};
  int st = 0, c = 0;
  // Comments and empty lines before the problem line.
  for (;;) {
    st = d.getc(&c);
    if (st) break;
    if (c == '\n') continue;
    if (c == 'c') {
      while (!st && c != '\n') st = d.getc(&c);
      if (st) break;
      continue;
    }
    if (c != 'p') st = 1537;
    break;
  }
  int sense = 1;
  long long nodes = 0, arcs = 0;
  bool done = false;
  if (!st) {
    bool ended = false;
    st = d.sense_word(&sense, &ended);
    int64_t n = 0;
    if (!st && !ended) st = d.rest(&n);
    if (!st) {
      const char *text = ended ? "" : d.buf;
      if (std::sscanf(text, "%lld %lld", &nodes, &arcs) != 2 || nodes < 0 || arcs < 0) st = 1530;
      else if (nodes > 2147483647LL || arcs > 2147483647LL) st = 1810;
    }
  }
  MemList<DimacsSupply> supplies(env);
  MemList<DimacsArc> arc_lines(env);
  if (!st) done = nodes == 0 && arcs == 0;
  bool seen_sense = false;
  // Node and sense lines up to the first arc line.
  while (!st && !done) {
    st = d.getc(&c);
    if (st) break;
    int64_t n = 0;
    if (c == 'c') {
      st = d.rest(&n);
    } else if (c == 'n') {
      st = d.rest(&n);
      long long i = 0;
      double v = 0;
      if (!st && (std::sscanf(d.buf, "%lld %lf", &i, &v) != 2 || i < 1 || i > nodes)) st = 1530;
      if (!st) {
        supplies.push(DimacsSupply{static_cast<int32_t>(i - 1), v});
        if (supplies.failed) st = VRNERR_NO_MEMORY;
      }
    } else if (c == 's') {
      if (seen_sense && warning_channel(env))
        msg_printf(env, warning_channel(env), "Multiple definitions of objective sense\n");
      seen_sense = true;
      bool ended = false;
      st = d.sense_word(&sense, &ended);
    } else if (c == 'a') {
      break;
    } else {
      st = 1537;
    }
  }
  if (!st && !done) {
    // The arc lines; the first one's letter has been taken.
    int64_t k = 0;
    bool first = true;
    while (!st && k < arcs) {
      if (!first) st = d.getc(&c);
      first = false;
      if (st) break;
      int64_t n = 0;
      if (c == 'c') {
        st = d.rest(&n);
      } else if (c == 'a') {
        st = d.rest(&n);
        long long t = 0, h = 0;
        double lo = 0, cp = 0, cost = 0;
        if (!st && (std::sscanf(d.buf, "%lld %lld %lf %lf %lf", &t, &h, &lo, &cp, &cost) != 5 || t < 1 || h < 1 ||
                    t > nodes || h > nodes))
          st = 1530;
        if (!st) {
          const double up = cp < 0 ? kNetInf : (cp > kNetInf ? kNetInf : cp);
          arc_lines.push(DimacsArc{static_cast<int32_t>(t - 1), static_cast<int32_t>(h - 1), lo, up, cost * sense});
          if (arc_lines.failed) st = VRNERR_NO_MEMORY;
          ++k;
        }
      } else {
        st = 1537;
      }
    }
  }
  mem_free(env->allocator, &d.buf);
  if (!st) st = build_dimacs_network(env, net, nodes, supplies, arc_lines);
  if (!st && !done) nacc_sense(net) = sense;
  if (!st && results_channel(env))
    msg_printf(env, results_channel(env), "Nodes %lld  Arcs %lld\n", static_cast<long long>(nacc_nodes(net)),
               static_cast<long long>(nacc_arcs(net)));
  if (st == 1537) st = printed(env, 1537);
  return st;
}

// The read proper on an open stream (steps 2 to 6).
int read_stream(Environment *env, vrnnet *net, const char *file_name, IoStream *stream) {
  net_reset_network(env, net);
  int st = 0, letter = 0;
  for (;;) {
    int32_t cp = -1;
    st = io_stream_getc(stream, &cp);
    if (st) break;
    if (cp < 0) {
      st = 1538;
      break;
    }
    if (cp == ' ' || cp == '\t' || cp == '\r' || cp == '\n') continue;
    if (cp >= 0x80) st = 1537;
    else if (cp == 'p' || cp == 'c') letter = 'd';
    else if (cp == 'M' || cp == 'm' || cp == '\\') letter = 'n';
    else {
      if (error_channel(env))
        msg_printf(env, error_channel(env), err_format_message(env, 1563), file_name ? file_name : "");
      st = -1563;
    }
    break;
  }
  if (!st) st = io_stream_rewind(stream);
  int64_t line = 1;
  if (!st) st = letter == 'd' ? net_read_dimacs_file(env, net, stream, &line) : net_read_net_file(env, net, stream, &line);
  if (st) {
    net_reset_network(env, net);
    return st;
  }
  if (!net_get_name(net) && file_name) {
    const char *base = file_name;
    for (const char *c = file_name; *c; ++c)
      if (*c == '/') base = c + 1;
    char *converted = nullptr;
    st = io_convert_file_name(env, base, &converted);
    if (!st) st = net_set_prob_name(env, net, converted);
    mem_free(env->allocator, &converted);
    if (st) net_reset_network(env, net);
  }
  return st;
}

}  // namespace

int net_read_net_file(Environment *env, vrnnet *net, IoStream *stream, int64_t *line) {
  LpParams *P = env->lp_params;
  const int saved_nodes = P->row_growth_reserve, saved_arcs = P->col_growth_reserve;
  P->row_growth_reserve = -1;
  P->col_growth_reserve = -1;
  int st = net_grow_network(env, net, P->rowreadlim, P->colreadlim);
  if (!st) st = util_reserve_names(env->allocator, nacc_node_names(net), P->rowreadlim, 0);
  if (!st) st = util_reserve_names(env->allocator, nacc_arc_names(net), P->colreadlim, 0);
  util_set_name_growth_mode(nacc_node_names(net), 0);
  util_set_name_growth_mode(nacc_arc_names(net), 0);
  if (!st) st = read_net(env, net, stream, line);
  P->row_growth_reserve = saved_nodes;
  P->col_growth_reserve = saved_arcs;
  if (!st) {
    const int64_t nn = nacc_nodes(net) + (saved_nodes >= 0 ? saved_nodes : 0);
    const int64_t na = nacc_arcs(net) + (saved_arcs >= 0 ? saved_arcs : 0);
    st = net_grow_network(env, net, static_cast<int>(nn < 2147483647 ? nn : 2147483647),
                          static_cast<int>(na < 2147483647 ? na : 2147483647));
  }
  return st;
}

int net_read_dimacs_file(Environment *env, vrnnet *net, IoStream *stream, int64_t *line) {
  return read_dimacs(env, net, stream, line);
}

int net_read_network_stream(Environment *env, vrnnet *net, const char *file_name, IoStream *stream) {
  if (!env) return VRNERR_NO_ENVIRONMENT;
  if (!net_is_valid_network(net)) return VRNERR_NO_PROBLEM;
  return read_stream(env, net, file_name, stream);
}

int net_read_problem_stream(Environment *env, vrnlp *fresh, const char *name, IoStream *stream,
                            const char *probname) {
  int st = 0;
  vrnnet *net = net_create_network(env, &st, probname);
  if (net) {
    st = net_read_network_stream(env, net, name, stream);
    if (!st) st = lp_copy_network_to_lp(env, fresh, net);
    net_free_network(env, &net);
  }
  return st;
}

int net_readcopyprob(Environment *env, vrnnet *net, const char *file_name) {
  IoStream *s = nullptr;
  int st = io_open_stream(env->allocator, env, file_name, nullptr, nullptr, nullptr, nullptr, "rb", nullptr, 0,
                          nullptr, env->lp_params->fileencoding, IO_COMPRESS_AUTO, &s);
  if (!st) {
    st = read_stream(env, net, file_name, s);
    const int cs = io_close_stream(env->allocator, &s);
    if (!st) st = cs;
  }
  // A path that is no file, or compressed data damaged or cut short: the line
  // that says so is the last one printed for the failure.
  return st == VRNERR_FILE_IO || st == -VRNERR_FILE_IO ? io_report_read_failure(env, file_name, st) : st;
}

int net_readcopyprob_memory(const vrnenv *handle, vrnnet *net, const char *name, const char *buffer, int64_t size) {
  Environment *env = api_resolve(handle);
  int st = env ? env_check(env, nullptr) : VRNERR_NO_ENVIRONMENT;
  if (!env) return st;
  if (!st && !net_is_valid_network(net)) st = VRNERR_NO_PROBLEM;
  if (!st && net_is_in_use(net)) st = VRNERR_IN_INFOCALLBACK;
  if (!st && !name) st = VRNERR_NULL_POINTER;
  if (!st && size > 0 && !buffer) st = VRNERR_NULL_POINTER;
  if (!st) {
    IoStream *s = nullptr;
    st = io_open_stream(env->allocator, env, nullptr, buffer ? buffer : "", nullptr, nullptr, nullptr, "rb", nullptr,
                        size < 0 ? 0 : size, nullptr, env->lp_params->fileencoding, IO_COMPRESS_AUTO, &s);
    if (!st) {
      st = read_stream(env, net, name, s);
      const int cs = io_close_stream(env->allocator, &s);
      if (!st) st = cs;
    }
  }
  return api_finish(env, st, false);
}
