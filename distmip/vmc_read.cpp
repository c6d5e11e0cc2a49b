// vmc_read: the VMC reader (two handlers over the event-driven XML reader),
// the finish step that appends each machine's connection item, and the free
// routine.
//
// The reader keeps the id of the innermost open element; each element is
// accepted only directly inside its one parent (see the grammar in vmc.h), so
// a wrong position is found at the start tag and reported with its line.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "distmip/vmc.h"
#include "distmip/vmc_release.h"
#include "io/io.h"
#include "runtime/runtime.h"
#include "xml/xml.h"

namespace {

// Element ids of the grammar; 0 is an unknown element.
enum VmcTag : int32_t {
  TAG_NONE = 0, TAG_VMC = 1, TAG_MACHINE = 2, TAG_TRANSPORT = 3, TAG_CMDLINE = 4,
  TAG_ITEM = 5, TAG_RANK = 6, TAG_ADDRESS = 7, TAG_PARAM = 8, TAG_LOGFILE = 9,
};

const XmlTagEntry kTags[] = {{"vmc", TAG_VMC},         {"machine", TAG_MACHINE}, {"transport", TAG_TRANSPORT},
                             {"cmdline", TAG_CMDLINE}, {"item", TAG_ITEM},       {"rank", TAG_RANK},
                             {"address", TAG_ADDRESS}, {"param", TAG_PARAM},     {"logfile", TAG_LOGFILE},
                             {nullptr, TAG_NONE}};

constexpr int P_THREADS = 1067;          // the thread-count parameter
// Parameter types as the parameter table reports them.
constexpr int TYPE_INT = 1, TYPE_DOUBLE = 2, TYPE_STRING = 3, TYPE_LONG = 4;
constexpr int HOST_ITEM_LIMIT = 1024;    // bytes of the "-address=" item, terminator included

// State of one read, handed to both handlers.
struct VmcParseState {
  Environment *env;         // allocator, parameters and error channel
  VmConfig *config;         // the list being built
  VmMachine *machine;       // last machine opened (null before the first)
  VmMachine *last;          // tail of the list, where the next machine goes
  int32_t innermost;        // VmcTag of the innermost open known element
  int32_t item_capacity;    // entries allocated in machine->items
  char *machine_name;       // the machine's name attribute, held until it ends
};

// Copies text with "$(NAME)" replaced by the variable's value (nothing when it
// is unset or empty) and "$$" by "$"; other "$" and an unterminated reference
// stay.  No trimming: a value is taken as written.  Null when out of memory.
char *expand(Allocator *a, const char *text) {
  // Two passes: measure, then copy.
  char *out = nullptr;
  for (int pass = 0; pass < 2; ++pass) {
    size_t n = 0;
    for (const char *s = text; *s;) {
      if (s[0] == '$' && s[1] == '$') {
        if (out) out[n] = '$';
        ++n;
        s += 2;
        continue;
      }
      const char *close = (s[0] == '$' && s[1] == '(') ? std::strchr(s + 2, ')') : nullptr;
      if (!close) {
        if (out) out[n] = *s;
        ++n;
        ++s;
        continue;
      }
      char name[256];
      const size_t len = static_cast<size_t>(close - (s + 2));
      if (len < sizeof name) {
        std::memcpy(name, s + 2, len);
        name[len] = 0;
        if (const char *v = secure_getenv(name)) {
          const size_t m = std::strlen(v);
          if (out) std::memcpy(out + n, v, m);
          n += m;
        }
      }
      s = close + 1;
    }
    if (out) {
      out[n] = 0;
      return out;
    }
    out = static_cast<char *>(mem_alloc(a, n + 1));
    if (!out) return nullptr;
  }
  return out;
}

// Reads an expanded attribute as an integer of base `base` (0: decimal, "0x"
// hexadecimal, leading "0" octal); leading white space is allowed, the rest
// must be the number.  *ok is false for an empty text, trailing characters or
// overflow.  0 or 1001.
int read_long(Allocator *a, const char *text, int base, bool *ok, int64_t *value) {
  *ok = false;
  char *t = expand(a, text);
  if (!t) return VRNERR_NO_MEMORY;
  errno = 0;
  char *end = nullptr;
  const long long v = std::strtoll(t, &end, base);
  if (errno == 0 && end != t && *end == 0) {
    *ok = true;
    *value = v;
  }
  mem_free(a, &t);
  return 0;
}

int read_int32(Allocator *a, const char *text, bool *ok, int32_t *value) {
  int64_t v = 0;
  const int st = read_long(a, text, 0, ok, &v);
  if (*ok && (v < INT32_MIN || v > INT32_MAX)) *ok = false;
  if (*ok) *value = static_cast<int32_t>(v);
  return st;
}

int read_double(Allocator *a, const char *text, bool *ok, double *value) {
  *ok = false;
  char *t = expand(a, text);
  if (!t) return VRNERR_NO_MEMORY;
  errno = 0;
  const char *end = nullptr;
  const double v = io_strtod(t, &end);
  if (errno == 0 && end && end != t && *end == 0) {
    *ok = true;
    *value = v;
  }
  mem_free(a, &t);
  return 0;
}

// Prints error 1425 with the parser's line and the message; -1425.
int grammar_error(VmcParseState *st, XmlParseState *xs, const char *message) {
  return xml_report_error(xml_line_number(xs), VRNERR_XMLPARSE, message, st->env);
}

// Appends an owned copy of text to the machine's items, growing the array to
// twice its size, at least 16 and at least one more entry.
int append_item(VmcParseState *st, VmMachine *m, const char *text) {
  Allocator *a = st->env->allocator;
  char *copy = expand(a, text);
  if (!copy) return VRNERR_NO_MEMORY;
  if (m->item_count >= st->item_capacity) {
    int64_t cap = 2 * static_cast<int64_t>(st->item_capacity);
    if (cap < 16) cap = 16;
    if (cap < st->item_capacity + 1) cap = st->item_capacity + 1;
    if (cap > INT32_MAX || !mem_resize_n(a, &m->items, cap)) {
      mem_free(a, &copy);
      return VRNERR_NO_MEMORY;
    }
    st->item_capacity = static_cast<int32_t>(cap);
  }
  m->items[m->item_count++] = copy;
  return 0;
}

// Replaces *slot with an expanded copy of text.
int replace_text(Allocator *a, char **slot, const char *text) {
  char *copy = expand(a, text);
  if (!copy) return VRNERR_NO_MEMORY;
  mem_free(a, slot);
  *slot = copy;
  return 0;
}

// True when the whole text is a decimal number (digits only) in int range.
bool decimal_number(const char *text, int *number) {
  if (!*text) return false;
  int64_t v = 0;
  for (const char *s = text; *s; ++s) {
    if (*s < '0' || *s > '9') return false;
    v = 10 * v + (*s - '0');
    if (v > INT32_MAX) return false;
  }
  *number = static_cast<int>(v);
  return true;
}

// Adds (number, value) of the parameter's type to the set, made on first use.
int add_setting(VmcParseState *st, ParamSet **set, int number, int type, const char *value) {
  Environment *env = st->env;
  Allocator *a = env->allocator;
  int status = 0;
  if (!*set) {
    *set = prm_create_param_set(env, 16, 0, &status);
    if (!*set) return status ? status : VRNERR_NO_MEMORY;
  }
  bool ok = false;
  switch (type) {
    case TYPE_INT: {
      int32_t v = 0;
      if ((status = read_int32(a, value, &ok, &v)) != 0) return status;
      return ok ? prm_set_add_int(env, *set, number, v) : VRNERR_BAD_ARGUMENT;
    }
    case TYPE_LONG: {
      int64_t v = 0;
      if ((status = read_long(a, value, 0, &ok, &v)) != 0) return status;
      return ok ? prm_set_add_long(env, *set, number, v) : VRNERR_BAD_ARGUMENT;
    }
    case TYPE_DOUBLE: {
      double v = 0;
      if ((status = read_double(a, value, &ok, &v)) != 0) return status;
      return ok ? prm_set_add_double(env, *set, number, v) : VRNERR_BAD_ARGUMENT;
    }
    case TYPE_STRING: {
      char *text = expand(a, value);
      if (!text) return VRNERR_NO_MEMORY;
      if (std::strlen(text) > static_cast<size_t>(PRM_STR_BYTES - 1)) {   // longer than any string parameter
        mem_free(a, &text);
        return VRNERR_BAD_ARGUMENT;
      }
      // The text is stored while the environment charges the default counter.
      WorkCounterStack *stack = env->counters;
      if (stack) clk_push_counter(stack, clk_get_default_counter());
      status = prm_set_add_str(env, *set, number, text);
      if (stack) clk_pop_counter(stack);
      mem_free(a, &text);
      return status;
    }
    default:
      return VRNERR_BAD_ARGUMENT;
  }
}

// One <param name= value=>: a machine field or a parameter setting.
int apply_param(VmcParseState *st, VmMachine *m, const char *raw_name, const char *value) {
  Environment *env = st->env;
  Allocator *a = env->allocator;
  char *full = expand(a, raw_name);
  if (!full) return VRNERR_NO_MEMORY;
  const bool rampup = std::strncmp(full, "rampup:", 7) == 0;
  const char *name = rampup ? full + 7 : full;
  int status = 0;
  int number = 0, type = 0;
  bool ok = true;
  int32_t *field = nullptr;
  if (decimal_number(name, &number)) {
    status = prm_get_param_type(env, number, &type);
  } else if (std::strcmp(name, "threads") == 0) {
    number = P_THREADS;
    type = TYPE_INT;
  } else if (std::strcmp(name, "speed") == 0) {
    number = -1;
    status = read_double(a, value, &ok, &m->speed);
  } else if (std::strcmp(name, "keeps_all_opt") == 0) {
    field = &m->keeps_all_opt;
  } else if (std::strcmp(name, "unlikely_winner") == 0) {
    field = &m->unlikely_winner;
  } else if (std::strcmp(name, "from_default") == 0) {
    field = &m->from_default;
  } else {
    status = prm_get_param_num(env, name, &number);
    if (status == 0) status = prm_get_param_type(env, number, &type);
  }
  mem_free(a, &full);
  if (status != 0) return status;
  if (field) {
    status = read_int32(a, value, &ok, field);
    number = -1;
  }
  if (status != 0) return status;
  if (!ok) return VRNERR_BAD_ARGUMENT;
  if (number < 0) return 0;   // a machine field, set above
  return add_setting(st, rampup ? &m->rampup_params : &m->worker_params, number, type, value);
}

int on_start(XmlParseState *xs, void *context, const char *name, const char **attrs) {
  VmcParseState *st = static_cast<VmcParseState *>(context);
  Allocator *a = st->env->allocator;
  const int32_t tag = xml_tag_code(name, kTags);
  VmMachine *m = st->machine;
  int status = 0;
  switch (tag) {
    case TAG_VMC:
      if (st->innermost != TAG_NONE) return grammar_error(st, xs, "unknown tag");
      break;
    case TAG_MACHINE: {
      if (st->innermost != TAG_VMC) return grammar_error(st, xs, "unexpected <machine> tag");
      m = static_cast<VmMachine *>(mem_calloc(a, 1, sizeof(VmMachine)));
      if (!m) return VRNERR_NO_MEMORY;
      m->keeps_all_opt = 2;
      m->unlikely_winner = 2;
      m->rank = -1;
      m->port = -1;
      if (st->last)
        st->last->next = m;
      else
        st->config->first = m;
      st->last = st->machine = m;
      st->config->count++;
      st->item_capacity = 0;
      mem_free(a, &st->machine_name);
      if (const char *n = xml_find_attribute("name", nullptr, attrs)) {
        st->machine_name = expand(a, n);
        if (!st->machine_name) return VRNERR_NO_MEMORY;
      }
      break;
    }
    case TAG_TRANSPORT: {
      const char *type = xml_find_attribute("type", nullptr, attrs);
      if (st->innermost != TAG_MACHINE || m->transport != VMC_TRANSPORT_NONE || !type)
        return grammar_error(st, xs, "unexpected <transport> tag");
      char *t = expand(a, type);
      if (!t) return VRNERR_NO_MEMORY;
      int32_t kind = VMC_TRANSPORT_NONE;
      static const char *const kNames[] = {"local", "process", "TCP/IP", "MPI"};
      for (int k = 0; k < 4; ++k)
        if (std::strcmp(t, kNames[k]) == 0) kind = k + 1;
      mem_free(a, &t);
      if (kind == VMC_TRANSPORT_NONE) return grammar_error(st, xs, "unknown transport");
      m->transport = kind;
      break;
    }
    case TAG_CMDLINE:
      if (st->innermost != TAG_TRANSPORT) return grammar_error(st, xs, "unexpected <cmdline> tag");
      break;
    case TAG_ITEM: {
      const char *value = xml_find_attribute("value", nullptr, attrs);
      if (st->innermost != TAG_CMDLINE || !value) return grammar_error(st, xs, "unexpected <item> tag");
      status = append_item(st, m, value);
      break;
    }
    case TAG_RANK: {
      const char *value = xml_find_attribute("value", nullptr, attrs);
      if (st->innermost != TAG_TRANSPORT || m->transport != VMC_TRANSPORT_MPI || !value)
        return grammar_error(st, xs, "unexpected or invalid <rank> tag");
      bool ok = false;
      int64_t v = 0;
      if ((status = read_long(a, value, 0, &ok, &v)) != 0) return status;
      if (!ok || v < 0 || v > INT32_MAX) return grammar_error(st, xs, "invalid rank value");
      m->rank = static_cast<int32_t>(v);
      break;
    }
    case TAG_ADDRESS: {
      const char *host = xml_find_attribute("host", nullptr, attrs);
      const char *port = xml_find_attribute("port", nullptr, attrs);
      if (st->innermost != TAG_TRANSPORT || m->transport != VMC_TRANSPORT_TCPIP || !host || !port)
        return grammar_error(st, xs, "unexpected or invalid <address> tag");
      bool ok = false;
      int64_t v = 0;
      if ((status = read_long(a, port, 0, &ok, &v)) != 0) return status;
      if (!ok || v < 0 || v > INT32_MAX) return grammar_error(st, xs, "invalid port value");
      status = replace_text(a, &m->host, host);
      if (status == 0) m->port = static_cast<int32_t>(v);
      break;
    }
    case TAG_PARAM: {
      if (st->innermost != TAG_MACHINE) return grammar_error(st, xs, "unexpected <param> tag");
      const char *pname = xml_find_attribute("name", nullptr, attrs);
      const char *value = xml_find_attribute("value", nullptr, attrs);
      if (!pname || !value) return grammar_error(st, xs, "invalid <param> tag");
      status = apply_param(st, m, pname, value);
      break;
    }
    case TAG_LOGFILE: {
      if (st->innermost != TAG_MACHINE) return grammar_error(st, xs, "unexpected <logfile> tag");
      const char *file = xml_find_attribute("name", nullptr, attrs);
      if (!file) return grammar_error(st, xs, "invalid <logfile> tag");
      status = replace_text(a, &m->log_file, file);
      break;
    }
    default:
      return grammar_error(st, xs, "unknown tag");
  }
  if (status == 0) st->innermost = tag;
  return status;
}

int on_end(XmlParseState *xs, void *context, const char *) {
  VmcParseState *st = static_cast<VmcParseState *>(context);
  switch (st->innermost) {
    case TAG_VMC:
      st->innermost = TAG_NONE;
      break;
    case TAG_MACHINE: {
      VmMachine *m = st->machine;
      if (m->transport == VMC_TRANSPORT_NONE) return grammar_error(st, xs, "missing <transport>");
      if (m->transport == VMC_TRANSPORT_TCPIP && (!m->host || m->port < 0))
        return grammar_error(st, xs, "missing address");
      if (m->transport == VMC_TRANSPORT_MPI && m->rank < 0) return grammar_error(st, xs, "missing rank");
      // The machine keeps its name for the messages about its worker.
      m->name = st->machine_name;
      st->machine_name = nullptr;
      st->innermost = TAG_VMC;
      break;
    }
    case TAG_TRANSPORT: case TAG_PARAM: case TAG_LOGFILE:
      st->innermost = TAG_MACHINE;
      break;
    case TAG_CMDLINE: case TAG_RANK: case TAG_ADDRESS:
      st->innermost = TAG_TRANSPORT;
      break;
    case TAG_ITEM:
      st->innermost = TAG_CMDLINE;
      break;
    default:
      break;
  }
  return 0;
}

// Appends one formatted item, growing the array by exactly one entry.
int push_item(Allocator *a, VmMachine *m, const char *text) {
  const size_t n = std::strlen(text);
  char *copy = static_cast<char *>(mem_alloc(a, n + 1));
  if (!copy) return VRNERR_NO_MEMORY;
  std::memcpy(copy, text, n + 1);
  if (!mem_resize_n(a, &m->items, static_cast<int64_t>(m->item_count) + 1)) {
    mem_free(a, &copy);
    return VRNERR_NO_MEMORY;
  }
  m->items[m->item_count++] = copy;
  return 0;
}

// Fits each item array to its items and appends the connection item of the
// TCP/IP and MPI machines.
int finish_machine_list(Environment *env, VmConfig *config) {
  Allocator *a = env->allocator;
  char item[HOST_ITEM_LIMIT];
  for (VmMachine *m = config->first; m; m = m->next) {
    switch (m->transport) {
      case VMC_TRANSPORT_LOCAL: case VMC_TRANSPORT_PROCESS:
        if (m->item_count > 0 && !mem_resize_n(a, &m->items, m->item_count)) return VRNERR_NO_MEMORY;
        break;
      case VMC_TRANSPORT_TCPIP:
        if (std::strlen(m->host) + 22 > HOST_ITEM_LIMIT) return VRNERR_BAD_ARGUMENT;
        std::snprintf(item, sizeof item, "-address=%s:%d", m->host, m->port);
        if (int st = push_item(a, m, item)) return st;
        break;
      case VMC_TRANSPORT_MPI:
        std::snprintf(item, sizeof item, "-remoterank=%d", m->rank);
        if (int st = push_item(a, m, item)) return st;
        break;
      default:
        break;
    }
  }
  return 0;
}

// Parses the stream into a new list and finishes it; *config_out only on success.
int read_stream(Environment *env, IoStream *stream, VmConfig **config_out) {
  Allocator *a = env->allocator;
  VmcParseState st{};
  st.env = env;
  st.config = static_cast<VmConfig *>(mem_calloc(a, 1, sizeof(VmConfig)));
  if (!st.config) return VRNERR_NO_MEMORY;
  XmlHandlerSet handlers{};
  handlers.context = &st;
  handlers.start = on_start;
  handlers.end = on_end;
  int status = xml_parse_stream(a, env, stream, &handlers);
  mem_free(a, &st.machine_name);
  if (status == 0) status = finish_machine_list(env, st.config);
  if (status != 0) {
    vmc_free_config(env, &st.config);
    return status;
  }
  *config_out = st.config;
  return 0;
}

}  // namespace

int vmc_read_config_stream(Environment *env, IoStream *stream, VmConfig **config_out) {
  *config_out = nullptr;
  return read_stream(env, stream, config_out);
}

int vmc_read_config(Environment *env, const char *file_name, const char *text, const VmcNamedConfig *named,
                    VmConfig **config_out) {
  *config_out = nullptr;
  if (text && named) {
    for (const VmcNamedConfig *e = named; e->name; ++e) {
      const size_t n = std::strlen(e->name);
      if (std::strncmp(text, e->name, n) == 0 && (text[n] == 0 || text[n] == '('))
        return e->generate(env, text + n, config_out);
    }
  }
  IoStream *stream = nullptr;
  int status = text ? io_open_stream(env->allocator, env, nullptr, text, nullptr, nullptr, nullptr, "r", nullptr,
                                     static_cast<int64_t>(std::strlen(text)), nullptr, IO_NO_ENCODING,
                                     IO_COMPRESS_NONE, &stream)
                    : io_open_stream(env->allocator, env, file_name, nullptr, nullptr, nullptr, nullptr, "r", nullptr,
                                     0, nullptr, IO_NO_ENCODING, IO_COMPRESS_NONE, &stream);
  if (status != 0) return status;
  status = read_stream(env, stream, config_out);
  io_close_stream(env->allocator, &stream);
  return status;
}

void vmc_free_config(Environment *env, VmConfig **config_p) {
  if (!config_p || !*config_p) return;
  Allocator *a = env->allocator;
  VmConfig *config = *config_p;
  for (VmMachine *m = config->first; m;) {
    VmMachine *next = m->next;
    prm_free_param_set(env, &m->worker_params);
    prm_free_param_set(env, &m->rampup_params);
    for (int32_t k = 0; k < m->item_count; ++k) mem_free(a, &m->items[k]);
    mem_free(a, &m->items);
    mem_free(a, &m->log_file);
    mem_free(a, &m->host);
    mem_free(a, &m->name);
    mem_free(a, &m);
    m = next;
  }
  mem_free(a, config_p);
}
