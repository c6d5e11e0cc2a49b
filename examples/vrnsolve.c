/*
 * vrnsolve: reads a model file, solves it and prints the result.
 *
 * Usage: vrnsolve [options] model-file  (vrnsolve --help lists the options)
 *
 * The model may be in any format the library reads, compressed or not.  Each
 * kind of problem goes to its optimizer: an LP to VRNlpopt, a continuous QP to
 * VRNqpopt (by the dual QP simplex unless -m names another method), a
 * continuous QCP (second-order cones among them) to VRNbaropt, a mixed-integer
 * problem of any kind to VRNmipopt; -m names a method of that optimizer, and
 * one it cannot take is refused with the methods that can.  A network file
 * (.net or .min) solved with the network method is read into a network object
 * and solved by the network simplex.  The engine's log goes to the screen,
 * then the status, the objective value (when a solution exists), iteration
 * counts and time.
 *
 * Options take their value as the next word or after '=' (--threads=2).  The
 * files the run writes (-s, --tune) are checked before any work.  The first
 * interrupt (SIGINT) stops the optimizer as a limit does: the run ends with
 * its status, best solution and bound, and writes its files; a second one ends
 * the process at once.
 *
 * Settings: the parameter file of -p is read first (it replaces every
 * setting); then -t, -m, --threads, --gap and --set apply in the order of the
 * command line, a later one overriding an earlier one.  Every failure goes to
 * standard error with the library's message, -q or not.
 *
 * Tuning: --tune FILE tunes the settings of the model instead of solving it
 * (VRNEtuneparamfile) and writes the settings the tuning leaves (its tuned
 * settings over those of -p) to the parameter file FILE; --tune-set LISTFILE
 * tunes over the problem files that LISTFILE names, one a line, in place of a
 * model file (VRNEtuneparamprobsetfiles), writing FILE when --tune gives one.
 * The settings of -p are the fixed settings every test keeps; each test starts
 * from the defaults otherwise, the time limits and the tuning's own parameters
 * (--set, -t) aside, so -m, --threads, --gap, -s and -d are refused there.
 * The settings of -t and --set serve the tuning run alone: the tuned file
 * gets the value -p gave them (or none) wherever the tuning left theirs.
 *
 * Exit status: 0 when an optimization or a tuning ran (whatever its outcome),
 * 2 when the command line, a setting, the parameter file, the model, a list
 * file or a problem it names, or the virtual-machine configuration is
 * refused, 3 when the optimization failed or a solution or parameter file
 * could not be written.
 */
#define _GNU_SOURCE /* sched_getaffinity */
#include <errno.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "param_help.h"
#include "virnolib.h"

enum { EXIT_RAN = 0, EXIT_REFUSED = 2, EXIT_FAILED = 3 };

static void usage(FILE *to) {
  fprintf(to,
          "Usage: vrnsolve [options] model-file\n"
          "       vrnsolve [options] --tune-set LISTFILE\n"
          "  -t, --time-limit SECONDS   time limit of the optimization\n"
          "  -m, --method NAME          auto, primal, dual, network, barrier, sifting, concurrent:\n"
          "                             any for an LP, all but concurrent for a QP, barrier for\n"
          "                             a QCP, auto for a MIP (it picks the methods of its nodes)\n"
          "      --threads N            number of threads (0: as many as the machine offers;\n"
          "                             more than the usable processors are capped at them)\n"
          "      --gap G                relative MIP gap tolerance\n"
          "      --set NAME=VALUE       any parameter by its name in either scheme, with or\n"
          "                             without its prefix and case aside (VRN_PARAM_MIPEMPHASIS,\n"
          "                             VRNPARAM_Emphasis_MIP, mipemphasis), or by its number\n"
          "  -p, --params FILE          parameter file, read before the settings above\n"
          "  -d, --distributed FILE     distributed MIP on the machines of the VMC file FILE\n"
          "  -s, --solution FILE        write the solution to FILE\n"
          "      --tune FILE            tune the settings instead of solving, write them to the\n"
          "                             parameter file FILE\n"
          "      --tune-set LISTFILE    tune over the problem files LISTFILE names, one a line\n"
          "  -q, --quiet                no optimizer log on the screen\n"
          "      --version              the library's version\n"
          "  -h, --help                 this text\n"
          "      --help-params [PATTERN]\n"
          "                             the parameters whose names hold PATTERN (every one\n"
          "                             without it): both names, type, default, range and\n"
          "                             what each value means\n"
          "The parameter file is read first; -t, -m, --threads, --gap and --set then\n"
          "apply in their command-line order, a later one overriding an earlier one.\n"
          "A tuning keeps the settings of -p fixed in every test; it starts each test\n"
          "from the defaults otherwise, keeping only the time limits and the tuning's\n"
          "own parameters (-m, --threads, --gap, -s and -d do not go with it). The\n"
          "settings of -t and --set serve the tuning run alone: the tuned file leaves\n"
          "them out (it keeps what -p gave).\n"
          "An option's value is the next word or follows '=' (--threads=2).  The files\n"
          "of -s and --tune are checked before any work.  An interrupt (Ctrl-C) stops the\n"
          "optimizer as a limit does: status, best solution and bound are printed and\n"
          "-s is written; a second interrupt ends the program at once.\n"
          "Exit status: 0 when the optimization or the tuning ran, 2 when an option, a\n"
          "setting or a file is refused, 3 when the optimization failed.\n");
}

/* ---------------------------------------------------------------------------
 * Messages of the library's error channel, kept for the failure reports (the
 * channel prints on the screen only when the log does). */

static char errors[4 * VRNMESSAGEBUFSIZE];
static size_t errors_len;

static void keep_error(void *handle, const char *message) {
  (void)handle;
  size_t n = strlen(message);
  if (errors_len + n >= sizeof errors) errors_len = 0; /* keep the latest */
  if (n >= sizeof errors) n = sizeof errors - 1;
  memcpy(errors + errors_len, message, n);
  errors_len += n;
  errors[errors_len] = '\0';
}

/* The text of the library's message for `status` printed on the error channel
   since the last clear ("VIRNO Error  1423: Could not open file 'x' for
   reading." gives "Could not open file 'x' for reading"), or NULL. */
static const char *printed_text(int status, char *out, size_t size) {
  char head[32];
  snprintf(head, sizeof head, "VIRNO Error %5d: ", status);
  const char *found = NULL;
  for (const char *p = strstr(errors, head); p; p = strstr(p + 1, head)) found = p;
  if (!found) return NULL;
  found += strlen(head);
  while (*found == ' ') ++found;
  size_t n = strcspn(found, "\n");
  if (n >= size) n = size - 1;
  memcpy(out, found, n);
  while (n > 0 && (found[n - 1] == '.' || found[n - 1] == ' ')) --n;
  out[n] = '\0';
  return out;
}

/* Prints what failed on stderr with the library's text of the status: the
   message as the library printed it with its values when it did, else the
   status text with `subject` (a file name) in its %s. */
static void report(VRNENVptr env, const char *what, int status, const char *subject) {
  char text[VRNMESSAGEBUFSIZE];
  const char *msg = env ? printed_text(status, text, sizeof text) : NULL;
  char tmpl[VRNMESSAGEBUFSIZE];
  if (!msg && env && VRNgeterrorstring(env, status, tmpl)) {
    /* the text after "VIRNO Error  NNNN: ", its %s filled in */
    const char *body = strchr(tmpl, ':');
    body = body ? body + 1 : tmpl;
    while (*body == ' ') ++body;
    /* A command line has no line number of a file to give. */
    if (!strncmp(body, "Line %lld:", 10)) body += 10;
    while (*body == ' ') ++body;
    size_t o = 0;
    for (const char *p = body; *p && *p != '\n' && o + 1 < sizeof text; ++p) {
      if (p[0] == '%' && p[1] == 's' && subject) {
        o += (size_t)snprintf(text + o, sizeof text - o, "%s", subject);
        if (o >= sizeof text) o = sizeof text - 1;
        ++p;
      } else {
        text[o++] = *p;
      }
    }
    while (o > 0 && (text[o - 1] == '.' || text[o - 1] == ' ')) --o;
    text[o] = '\0';
    msg = text;
  }
  if (msg)
    fprintf(stderr, "vrnsolve: %s: %s (status %d)\n", what, msg, status);
  else
    fprintf(stderr, "vrnsolve: %s (status %d)\n", what, status);
  errors_len = 0; /* the next report reads the messages printed after this one */
  errors[0] = '\0';
}

static void report_model_file(VRNENVptr env, const char *model, int status) {
  char what[1200];
  snprintf(what, sizeof what, "cannot read the model file '%.1000s'", model);
  report(env, what, status, model);
}

/* ---------------------------------------------------------------------------
 * The network pass of an LP or QP solved with -m network: its log line
 * ("Network - Unbounded:  ...") gives the status of the extracted network part
 * alone, which a reader may take for the answer; after the pass's last line
 * vrnsolve says what the pass found and that the whole problem is solved next
 * (the library's line itself is the one its network display gives). */

static char network_found[64];

static int lower(int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

static int network_pass_ended;

/* The note goes out before the message after the pass's last line: this
   destination comes before the screen's in the channel. */
static void flush_network_note(void) {
  if (!network_pass_ended) return;
  printf("Network pass: network part %s; solving the whole problem from its basis\n", network_found);
  network_pass_ended = 0;
  network_found[0] = '\0';
}

static void note_network_pass(void *handle, const char *message) {
  (void)handle;
  static const char head[] = "Network - ";
  flush_network_note();
  if (!strncmp(message, head, sizeof head - 1)) {
    const char *status = message + sizeof head - 1;
    size_t n = strcspn(status, ":\n");
    if (n >= sizeof network_found) n = sizeof network_found - 1;
    for (size_t i = 0; i < n; ++i) network_found[i] = (char)lower((unsigned char)status[i]);
    network_found[n] = '\0';
  } else if (!strncmp(message, "Network time = ", 15) && network_found[0]) {
    network_pass_ended = 1;
  }
}

/* ---------------------------------------------------------------------------
 * The interrupt: the first SIGINT raises the flag the library's termination
 * checks read (registered with VRNEsetasyncterminate), so the optimizer stops
 * as at a limit and the run ends with its summary and files; the handler is
 * reset as it runs, so a second SIGINT ends the process at once. */

static volatile sig_atomic_t interrupted;

static void on_interrupt(int sig) {
  (void)sig;
  interrupted = 1;
  static const char note[] = "\nvrnsolve: interrupted: stopping the optimizer (interrupt again to end at once)\n";
  ssize_t n = write(STDERR_FILENO, note, sizeof note - 1);
  (void)n;
}

static int catch_interrupt(VRNENVptr env) {
  int st = VRNEsetasyncterminate(env, &interrupted);
  if (st) return st;
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_interrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND | SA_RESTART;
  return sigaction(SIGINT, &sa, NULL) == 0 ? 0 : VRNERR_BAD_ARGUMENT;
}

/* ---------------------------------------------------------------------------
 * Settings of the command line, applied in their order after the parameter
 * file. */

enum { SET_TILIM, SET_METHOD, SET_THREADS, SET_GAP, SET_NAMED };

typedef struct {
  int kind;
  const char *option; /* as given, for the messages */
  const char *arg;
} Setting;

static const char *const method_names[] = {"auto", "primal", "dual", "network", "barrier", "sifting", "concurrent"};

static int method_code(const char *name) {
  for (int i = 0; i < (int)(sizeof method_names / sizeof method_names[0]); ++i)
    if (strcmp(name, method_names[i]) == 0) return i;
  return -1;
}

/* The optimizer each kind of problem goes to, and the methods of -m it takes:
   an LP goes to VRNlpopt (every method), a continuous QP to VRNqpopt (every
   method but concurrent), a continuous QCP (second-order cones among them) to
   VRNbaropt (the barrier alone), a mixed-integer problem of any kind to
   VRNmipopt, which chooses the methods of its relaxations itself. */
enum { KIND_LP, KIND_QP, KIND_QCP, KIND_MIP };

static int problem_kind(int type) {
  switch (type) {
    case VRNPROB_MILP:
    case VRNPROB_FIXEDMILP:
    case VRNPROB_MIQP:
    case VRNPROB_FIXEDMIQP:
    case VRNPROB_MIQCP: return KIND_MIP;
    case VRNPROB_QP:
    case VRNPROB_NODEQP: return KIND_QP;
    case VRNPROB_QCP:
    case VRNPROB_NODEQCP: return KIND_QCP;
    default: return KIND_LP;
  }
}

/* NULL when the method of -m can solve a problem of the kind, else what the
   refusal says instead: the kind and the methods that do solve it. */
static const char *method_refusal(int kind, int method, const char **kind_name) {
  switch (kind) {
    case KIND_QP:
      *kind_name = "a quadratic program";
      return method == VRN_ALG_CONCURRENT ? "-m auto, primal, dual, network, barrier or sifting solves it" : NULL;
    case KIND_QCP:
      *kind_name = "a quadratically constrained program";
      return method == VRN_ALG_AUTOMATIC || method == VRN_ALG_BARRIER ? NULL : "-m barrier (or -m auto) solves it";
    case KIND_MIP:
      *kind_name = "a mixed-integer program";
      return method == VRN_ALG_AUTOMATIC ? NULL
                                         : "the MIP optimizer solves it, with -m auto or no -m (the method of its "
                                           "root is VRNPARAM_MIP_Strategy_StartAlgorithm)";
    default: return NULL;
  }
}

/* ---------------------------------------------------------------------------
 * Parameter names: a public parameter is named by either scheme
 * (VRN_PARAM_MIPEMPHASIS, VRNPARAM_Emphasis_MIP) or by either name without its
 * prefix (mipemphasis, Emphasis_MIP), case aside; the table is the library's
 * own parameter table (param_help.h). */

enum { NPARAMS = (int)(sizeof param_help / sizeof param_help[0]) };

#define NAME_PREFIX_LEN 10  /* "VRN_PARAM_" */
#define HIER_PREFIX_LEN 9   /* "VRNPARAM_" */

static int same_name(const char *a, const char *b) {
  for (; *a && lower((unsigned char)*a) == lower((unsigned char)*b); ++a, ++b) {
  }
  return *a == '\0' && *b == '\0';
}

static const ParamHelp *find_param(const char *name) {
  for (int i = 0; i < NPARAMS; ++i) {
    const ParamHelp *p = &param_help[i];
    if (same_name(name, p->name) || same_name(name, p->hier) || same_name(name, p->name + NAME_PREFIX_LEN) ||
        same_name(name, p->hier + HIER_PREFIX_LEN))
      return p;
  }
  return NULL;
}

/* The edit distance of two names, case aside (names are short: at most 63
   characters of each are compared). */
static int edit_distance(const char *a, const char *b) {
  int row[64];
  const int n = (int)(strlen(b) < 63 ? strlen(b) : 63), m = (int)(strlen(a) < 63 ? strlen(a) : 63);
  for (int j = 0; j <= n; ++j) row[j] = j;
  for (int i = 1; i <= m; ++i) {
    int diag = row[0];
    row[0] = i;
    for (int j = 1; j <= n; ++j) {
      const int up = row[j];
      const int cost = lower((unsigned char)a[i - 1]) != lower((unsigned char)b[j - 1]);
      int best = diag + cost;
      if (up + 1 < best) best = up + 1;
      if (row[j - 1] + 1 < best) best = row[j - 1] + 1;
      row[j] = best;
      diag = up;
    }
  }
  return row[n];
}

/* The distance of `name` to the nearest of a parameter's four names. */
static int param_distance(const char *name, const ParamHelp *p) {
  const char *forms[4] = {p->name, p->hier, p->name + NAME_PREFIX_LEN, p->hier + HIER_PREFIX_LEN};
  int best = edit_distance(name, forms[0]);
  for (int k = 1; k < 4; ++k) {
    const int d = edit_distance(name, forms[k]);
    if (d < best) best = d;
  }
  return best;
}

/* Prints the (at most three) parameters whose names are nearest `name`, when
   any is near enough to be what was meant. */
static void suggest_params(const char *name) {
  enum { KEEP = 3 };
  int found[KEEP], dist[KEEP], count = 0;
  const int len = (int)strlen(name), limit = len / 3 > 2 ? len / 3 : 2;
  for (int i = 0; i < NPARAMS; ++i) {
    const int d = param_distance(name, &param_help[i]);
    if (d > limit) continue;
    int at = count < KEEP ? count++ : KEEP;
    if (at == KEEP && d >= dist[KEEP - 1]) continue;
    if (at == KEEP) at = KEEP - 1;
    while (at > 0 && dist[at - 1] > d) {
      found[at] = found[at - 1];
      dist[at] = dist[at - 1];
      --at;
    }
    found[at] = i;
    dist[at] = d;
  }
  for (int k = 0; k < count; ++k)
    fprintf(stderr, "%s %s (%s)%s", k == 0 ? "vrnsolve: did you mean" : k == count - 1 ? " or" : ",",
            param_help[found[k]].name, param_help[found[k]].hier, k == count - 1 ? "?\n" : "");
}

/* The number of a parameter given by its name or by its number. */
static int param_number(VRNENVptr env, const char *name, int *number) {
  char *end = NULL;
  long n = strtol(name, &end, 10);
  if (end != name && *end == '\0') {
    int type = 0;
    int st = VRNgetparamtype(env, (int)n, &type);
    if (st == 0 && type == VRN_PARAMTYPE_NONE) st = VRNERR_BAD_PARAM_NUM;
    *number = (int)n;
    return st;
  }
  const ParamHelp *p = find_param(name);
  if (p) {
    *number = p->number;
    return 0;
  }
  return VRNgetparamnum(env, name, number);
}

/* Lists the parameters one of whose names holds `pattern` (case aside; every
   parameter without one): both names and the number, the type, default and
   range, and what each value means when the table says.  0 when any matched. */
static int list_params(const char *pattern) {
  int shown = 0;
  for (int i = 0; i < NPARAMS; ++i) {
    const ParamHelp *p = &param_help[i];
    if (pattern) {
      int hit = 0;
      for (const char *names[2] = {p->name, p->hier}, **q = names; q < names + 2 && !hit; ++q)
        for (const char *at = *q; *at && !hit; ++at) {
          size_t k = 0;
          while (pattern[k] && at[k] && lower((unsigned char)at[k]) == lower((unsigned char)pattern[k])) ++k;
          hit = pattern[k] == '\0';
        }
      if (!hit) continue;
    }
    printf("%s%s  %s  (%d)\n", shown ? "\n" : "", p->name, p->hier, p->number);
    if (!strcmp(p->type, "string")) printf("  string, default %s\n", p->def);
    else printf("  %s, default %s, range [%s, %s]\n", p->type, p->def, p->min, p->max);
    for (const char *m = p->meanings; m && *m;) {
      const size_t n = strcspn(m, "\n");
      printf("    %.*s\n", (int)n, m);
      m += n + (m[n] == '\n');
    }
    ++shown;
  }
  if (shown) return 0;
  fprintf(stderr, "vrnsolve: --help-params: no parameter name holds '%s'\n", pattern);
  suggest_params(pattern);
  return 1;
}

/* Sets parameter `number` from the text `value` by the parameter's type; the
   library checks the range.  `option` names the setting in the messages. */
static int set_from_text(VRNENVptr env, int number, const char *value, const char *option) {
  int type = 0, st = VRNgetparamtype(env, number, &type);
  if (st) {
    report(env, option, st, NULL);
    return st;
  }
  char *end = NULL;
  if (type == VRN_PARAMTYPE_STRING) {
    st = VRNsetstrparam(env, number, value);
  } else if (type == VRN_PARAMTYPE_DOUBLE) {
    double v = strtod(value, &end);
    if (end == value || *end) st = VRNERR_BAD_NUMBER;
    else st = VRNsetdblparam(env, number, v);
  } else {
    long long v = strtoll(value, &end, 10);
    if (end != value && (*end == '.' || *end == 'e' || *end == 'E')) {
      /* A number, but not a whole one: say so rather than "Couldn't convert". */
      char *dend = NULL;
      (void)strtod(value, &dend);
      if (dend != value && !*dend) {
        fprintf(stderr, "vrnsolve: %s: '%s' is not an integer\n", option, value);
        return VRNERR_BAD_NUMBER;
      }
    }
    if (end == value || *end) st = VRNERR_BAD_NUMBER;
    else if (type == VRN_PARAMTYPE_LONG) st = VRNsetlongparam(env, number, v);
    else if (v < -2147483647LL - 1 || v > 2147483647LL) st = v < 0 ? VRNERR_PARAM_TOO_SMALL : VRNERR_PARAM_TOO_BIG;
    else st = VRNsetintparam(env, number, (VRNINT)v);
  }
  if (st == VRNERR_BAD_NUMBER) {
    report(env, option, st, value); /* "Couldn't convert '...' to a number" */
  } else if (st) {
    char what[1200];
    snprintf(what, sizeof what, "%s: value '%.200s' refused", option, value);
    report(env, what, st, NULL);
  }
  return st;
}

/* The number of the parameter a setting sets, or -1 when its name is unknown. */
static int setting_param(VRNENVptr env, const Setting *s) {
  switch (s->kind) {
    case SET_TILIM: return VRN_PARAM_TILIM;
    case SET_THREADS: return VRN_PARAM_THREADS;
    case SET_GAP: return VRN_PARAM_EPGAP;
    case SET_METHOD: return VRN_PARAM_LPMETHOD;
    default: {
      const char *eq = strchr(s->arg, '=');
      char name[256];
      int number = -1;
      if (!eq || eq == s->arg || eq - s->arg > 255) return -1;
      snprintf(name, sizeof name, "%.*s", (int)(eq - s->arg), s->arg);
      const ParamHelp *p = find_param(name);
      if (p) return p->number;
      char *end = NULL;
      long n = strtol(name, &end, 10);
      if (end != name && *end == '\0' && n > 0 && n < 100000) number = (int)n;
      return number;
    }
  }
}

static int apply_setting(VRNENVptr env, const Setting *s) {
  char what[1200];
  switch (s->kind) {
    case SET_TILIM: return set_from_text(env, VRN_PARAM_TILIM, s->arg, s->option);
    case SET_THREADS: return set_from_text(env, VRN_PARAM_THREADS, s->arg, s->option);
    case SET_GAP: return set_from_text(env, VRN_PARAM_EPGAP, s->arg, s->option);
    case SET_METHOD: {
      int m = method_code(s->arg);
      if (m < 0) {
        fprintf(stderr, "vrnsolve: %s: unknown method '%s'\n", s->option, s->arg);
        return VRNERR_BAD_METHOD;
      }
      int st = VRNsetintparam(env, VRN_PARAM_LPMETHOD, m);
      if (st) report(env, s->option, st, NULL);
      return st;
    }
    default: {
      const char *eq = strchr(s->arg, '=');
      if (!eq || eq == s->arg) {
        fprintf(stderr, "vrnsolve: %s '%s': NAME=VALUE expected\n", s->option, s->arg);
        return VRNERR_BAD_ARGUMENT;
      }
      char name[256];
      snprintf(name, sizeof name, "%.*s", (int)(eq - s->arg < 255 ? eq - s->arg : 255), s->arg);
      int number = 0, st = param_number(env, name, &number);
      if (st) {
        snprintf(what, sizeof what, "%s: unknown parameter '%.200s'", s->option, name);
        report(env, what, st, NULL);
        suggest_params(name);
        return st;
      }
      snprintf(what, sizeof what, "%s %.200s", s->option, name);
      return set_from_text(env, number, eq + 1, what);
    }
  }
}

/* ---------------------------------------------------------------------------
 * Helpers of the run. */

/* A thread count above the processors this process may run on only adds
   waiting: the count is capped at them, with a warning line. */
static void cap_threads(VRNENVptr env) {
  cpu_set_t set;
  VRNINT threads = 0;
  if (sched_getaffinity(0, sizeof set, &set) != 0 || VRNgetintparam(env, VRN_PARAM_THREADS, &threads) != 0) return;
  const int usable = CPU_COUNT(&set);
  if (usable < 1 || threads <= usable) return;
  fprintf(stderr, "vrnsolve: warning: %d threads asked for, more than the %d processor%s this run may use: using %d\n",
          (int)threads, usable, usable == 1 ? "" : "s", usable);
  VRNsetintparam(env, VRN_PARAM_THREADS, usable);
}

/* 1 when the configuration file names a machine of the MPI transport. */
static int names_mpi_machines(const char *path) {
  FILE *f = fopen(path, "r");
  if (!f) return 0;
  char line[4096];
  int found = 0;
  while (!found && fgets(line, sizeof line, f)) found = strstr(line, "\"MPI\"") != NULL;
  fclose(f);
  return found;
}

/* 1 when the file name ends in .net or .min (case aside), before a
   compression suffix: the names the library reads as network files. */
static int is_network_file(const char *name) {
  size_t n = strlen(name);
  static const char *const packed[] = {".gz", ".bz2"};
  for (int i = 0; i < 2; ++i) {
    size_t k = strlen(packed[i]);
    if (n > k && strcmp(name + n - k, packed[i]) == 0) {
      n -= k;
      break;
    }
  }
  if (n < 4) return 0;
  char ext[5];
  for (int i = 0; i < 4; ++i) {
    char c = name[n - 4 + i];
    ext[i] = (char)(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  ext[4] = '\0';
  return strcmp(ext, ".net") == 0 || strcmp(ext, ".min") == 0;
}

static void print_status(VRNENVptr env, int stat) {
  char text[VRNMESSAGEBUFSIZE];
  const char *st = VRNgetstatstring(env, stat, text);
  printf("\nSolution status: %d (%s)\n", stat, st ? st : "unknown");
}

/* A best bound of the MIP search that says something: finite. */
static int finite_bound(double v) { return v > -VRN_INFBOUND && v < VRN_INFBOUND; }

/* Solves a network file with the network simplex: status, objective and the
   network's iterations; the solution file is that of the file's LP form from
   the network's basis. */
static int solve_network(VRNENVptr env, const char *model, const char *solution) {
  int status = 0, rc = EXIT_RAN;
  VRNLPptr lp = NULL;
  VRNNETptr net = VRNNETcreateprob(env, &status, model);
  if (!net) {
    report(env, "cannot create the network", status, NULL);
    return EXIT_FAILED;
  }
  status = VRNNETreadcopyprob(env, net, model);
  if (status) {
    report_model_file(env, model, status);
    rc = EXIT_REFUSED;
    goto done;
  }
  double t0 = 0, t1 = 0;
  VRNgettime(env, &t0);
  status = VRNNETprimopt(env, net);
  VRNgettime(env, &t1);
  if (status) {
    report(env, "the optimization failed", status, NULL);
    rc = EXIT_FAILED;
    goto done;
  }
  print_status(env, VRNNETgetstat(env, net));
  int pfeas = 0, dfeas = 0;
  double z = 0;
  if (VRNNETsolninfo(env, net, &pfeas, &dfeas) == 0 && pfeas && VRNNETgetobjval(env, net, &z) == 0)
    printf("Objective value: %.10g\n", z);
  else
    printf("Objective value: none\n");
  printf("Network iterations: %lld\n", (long long)VRNNETgetitcnt(env, net));
  printf("Time:            %.3f sec.\n", t1 - t0);
  if (solution) {
    if (!pfeas) {
      fprintf(stderr, "vrnsolve: no solution to write to '%s'\n", solution);
      goto done;
    }
    lp = VRNcreateprob(env, &status, model);
    if (!lp) status = status ? status : VRNERR_NO_MEMORY;
    if (!status) status = VRNcopynettolp(env, lp, net);
    if (!status) status = VRNprimopt(env, lp);
    if (!status) status = VRNsolwrite(env, lp, solution);
    if (status) {
      report(env, "cannot write the solution file", status, solution);
      rc = EXIT_FAILED;
    }
  }
done:
  if (lp) VRNfreeprob(env, &lp);
  VRNNETfreeprob(env, &net);
  return rc;
}

/* Reads the model file into a new problem *lp_p: EXIT_RAN, or the exit status
   of the failure it reported (the problem, when made, is left for the caller
   to free). */
static int read_model(VRNENVptr env, const char *model, VRNLPptr *lp_p) {
  int status = 0;
  *lp_p = VRNcreateprob(env, &status, model);
  if (!*lp_p) {
    report(env, "cannot create the problem", status, NULL);
    return EXIT_FAILED;
  }
  status = VRNreadcopyprob(env, *lp_p, model, NULL);
  if (status) {
    report_model_file(env, model, status);
    return EXIT_REFUSED;
  }
  return EXIT_RAN;
}

/* 1 when the file `path` can be written (created, or an existing file
   replaced), else 0 with what stands in the way reported under `option`; a
   null path is nothing to write. */
static int writable_path(const char *option, const char *path) {
  if (!path) return 1;
  struct stat st;
  const char *why = NULL;
  if (stat(path, &st) == 0) {
    if (S_ISDIR(st.st_mode)) why = "it is a directory";
    else if (access(path, W_OK) != 0) why = strerror(errno);
  } else if (errno != ENOENT) {
    why = strerror(errno);
  } else {
    /* A new file: its directory must exist and take it. */
    const char *slash = strrchr(path, '/');
    char dir[4096];
    if (!slash) snprintf(dir, sizeof dir, ".");
    else if (slash == path) snprintf(dir, sizeof dir, "/");
    else snprintf(dir, sizeof dir, "%.*s", (int)(slash - path < 4095 ? slash - path : 4095), path);
    if (stat(dir, &st) != 0) why = errno == ENOENT ? "its directory does not exist" : strerror(errno);
    else if (!S_ISDIR(st.st_mode)) why = "its directory is not a directory";
    else if (access(dir, W_OK | X_OK) != 0) why = "its directory cannot be written";
  }
  if (!why) return 1;
  fprintf(stderr, "vrnsolve: %s: cannot write '%s': %s\n", option, path, why);
  return 0;
}

/* A parameter's value of either type, to put a setting back. */
typedef struct {
  int number, type; /* type VRN_PARAMTYPE_NONE: nothing kept */
  VRNLONG l;
  double d;
  char str[VRN_STR_PARAM_MAX + 1];
} ParamValue;

static void get_value(VRNENVptr env, int number, ParamValue *v) {
  v->number = number;
  v->type = VRN_PARAMTYPE_NONE;
  int type = VRN_PARAMTYPE_NONE;
  if (number <= 0 || VRNgetparamtype(env, number, &type) != 0) return;
  int st = 1;
  if (type == VRN_PARAMTYPE_INT) {
    VRNINT i = 0;
    st = VRNgetintparam(env, number, &i);
    v->l = i;
  } else if (type == VRN_PARAMTYPE_LONG) {
    st = VRNgetlongparam(env, number, &v->l);
  } else if (type == VRN_PARAMTYPE_DOUBLE) {
    st = VRNgetdblparam(env, number, &v->d);
  } else if (type == VRN_PARAMTYPE_STRING) {
    st = VRNgetstrparam(env, number, v->str);
  }
  if (st == 0) v->type = type;
}

static int same_value(const ParamValue *a, const ParamValue *b) {
  if (a->type != b->type || a->number != b->number) return 0;
  if (a->type == VRN_PARAMTYPE_DOUBLE) return a->d == b->d;
  if (a->type == VRN_PARAMTYPE_STRING) return strcmp(a->str, b->str) == 0;
  return a->l == b->l;
}

static void put_value(VRNENVptr env, const ParamValue *v) {
  if (v->type == VRN_PARAMTYPE_INT) VRNsetintparam(env, v->number, (VRNINT)v->l);
  else if (v->type == VRN_PARAMTYPE_LONG) VRNsetlongparam(env, v->number, v->l);
  else if (v->type == VRN_PARAMTYPE_DOUBLE) VRNsetdblparam(env, v->number, v->d);
  else if (v->type == VRN_PARAMTYPE_STRING) VRNsetstrparam(env, v->number, v->str);
}

/* The settings of -t and --set of a tuning run: each parameter's value before
   the command line set it and the value it set.  They serve the tuning run
   alone: the tuned parameter file gets the value before (that of -p, or the
   default) wherever the tuning left the value the command line set. */
typedef struct {
  ParamValue before, given;
} RunSetting;

static const char *tune_status_text(int tune_status) {
  switch (tune_status) {
    case 0: return "completed";
    case VRN_TUNE_ABORT: return "stopped by the user";
    case VRN_TUNE_TILIM: return "time limit reached";
    case VRN_TUNE_DETTILIM: return "deterministic time limit reached";
    default: return "unknown";
  }
}

/* Tunes the settings of the model, or of the problems the list file names,
   with those of the parameter file `params` (or none) fixed; the tuning leaves
   its tuned settings in the environment, which are written to `tuned` when
   given, with the screen indicator as it was before vrnsolve set it. */
static int run_tuning(VRNENVptr env, const char *model, const char *list, const char *params, const char *tuned,
                      VRNINT screen, const RunSetting *run_only, int nrun_only) {
  int status = 0, tune_status = 0, rc = EXIT_RAN;
  VRNLPptr lp = NULL;
  if (model && (rc = read_model(env, model, &lp)) != EXIT_RAN) goto done;
  double t0 = 0, t1 = 0;
  VRNgettime(env, &t0);
  status = lp ? VRNEtuneparamfile(env, lp, params, &tune_status)
              : VRNEtuneparamprobsetfiles(env, params, list, &tune_status);
  VRNgettime(env, &t1);
  if (status) {
    char what[1200];
    if (lp) snprintf(what, sizeof what, "the tuning failed");
    else snprintf(what, sizeof what, "cannot tune over the problems listed in '%.1000s'", list);
    report(env, what, status, list);
    /* What the tuning refuses is its input: a file, a mixed set, a goal. */
    rc = status == VRNERR_NO_MEMORY ? EXIT_FAILED : EXIT_REFUSED;
    goto done;
  }
  printf("\nTuning status: %d (%s)\n", tune_status, tune_status_text(tune_status));
  printf("Time:            %.3f sec.\n", t1 - t0);
  if (tuned) {
    VRNsetintparam(env, VRN_PARAM_SCRIND, screen);
    /* Later settings first: an earlier one's value before is the older. */
    for (int i = nrun_only - 1; i >= 0; --i) {
      ParamValue now;
      get_value(env, run_only[i].given.number, &now);
      if (same_value(&now, &run_only[i].given)) put_value(env, &run_only[i].before);
    }
    if ((status = VRNwriteparam(env, tuned)) != 0) {
      report(env, "cannot write the tuned settings", status, tuned);
      rc = EXIT_FAILED;
    } else {
      printf("Tuned settings written to '%s'\n", tuned);
    }
  }
done:
  if (lp) VRNfreeprob(env, &lp);
  return rc;
}

int main(int argc, char **argv) {
  const char *model = NULL, *params = NULL, *solution = NULL, *vmc = NULL, *tuned = NULL, *tune_list = NULL;
  const char *untunable = NULL; /* an option a tuning refuses */
  Setting *settings = calloc((size_t)argc + 1, sizeof *settings);
  RunSetting *run_only = calloc((size_t)argc + 1, sizeof *run_only);
  int nsettings = 0, nrun_only = 0, quiet = 0, version = 0;
  if (!settings || !run_only) {
    free(run_only);
    fprintf(stderr, "vrnsolve: out of memory\n");
    return EXIT_FAILED;
  }
  for (int a = 1; a < argc; ++a) {
    /* --opt=value stands for --opt value: the option is cut at its '='. */
    const char *inline_value = NULL;
    char *eq = argv[a][0] == '-' && argv[a][1] == '-' ? strchr(argv[a], '=') : NULL;
    if (eq) {
      *eq = '\0';
      inline_value = eq + 1;
    }
    const char *s = argv[a];
    int kind = -1;
    if (!strcmp(s, "-t") || !strcmp(s, "--time-limit")) kind = SET_TILIM;
    else if (!strcmp(s, "-m") || !strcmp(s, "--method")) kind = SET_METHOD;
    else if (!strcmp(s, "--threads")) kind = SET_THREADS;
    else if (!strcmp(s, "--gap")) kind = SET_GAP;
    else if (!strcmp(s, "--set")) kind = SET_NAMED;
    const int takes_value = kind >= 0 || !strcmp(s, "-p") || !strcmp(s, "--params") || !strcmp(s, "-d") ||
                            !strcmp(s, "--distributed") || !strcmp(s, "-s") || !strcmp(s, "--solution") ||
                            !strcmp(s, "--tune") || !strcmp(s, "--tune-set");
    const int is_flag = !strcmp(s, "-q") || !strcmp(s, "--quiet") || !strcmp(s, "--version") ||
                        !strcmp(s, "-h") || !strcmp(s, "--help");
    const char *value = NULL;
    if (takes_value) {
      value = inline_value ? inline_value : a + 1 < argc ? argv[++a] : NULL;
      if (!value || !*value) {
        fprintf(stderr, "vrnsolve: missing value of option '%s'\n", s);
        usage(stderr);
        free(settings);
        free(run_only);
        return EXIT_REFUSED;
      }
    } else if (is_flag && inline_value) {
      fprintf(stderr, "vrnsolve: option '%s' takes no value\n", s);
      free(settings);
      free(run_only);
      return EXIT_REFUSED;
    }
    if (kind >= 0) {
      if (kind != SET_TILIM && kind != SET_NAMED && !untunable) untunable = s;
      settings[nsettings].kind = kind;
      settings[nsettings].option = s;
      settings[nsettings].arg = value;
      ++nsettings;
    } else if (!strcmp(s, "-p") || !strcmp(s, "--params")) {
      params = value;
    } else if (!strcmp(s, "-d") || !strcmp(s, "--distributed")) {
      if (!untunable) untunable = s;
      vmc = value;
    } else if (!strcmp(s, "-s") || !strcmp(s, "--solution")) {
      if (!untunable) untunable = s;
      solution = value;
    } else if (!strcmp(s, "--tune")) {
      tuned = value;
    } else if (!strcmp(s, "--tune-set")) {
      tune_list = value;
    } else if (!strcmp(s, "-q") || !strcmp(s, "--quiet")) {
      quiet = 1;
    } else if (!strcmp(s, "--version")) {
      version = 1;
    } else if (!strcmp(s, "-h") || !strcmp(s, "--help")) {
      usage(stdout);
      free(settings);
      free(run_only);
      return EXIT_RAN;
    } else if (!strcmp(s, "--help-params")) {
      const char *pattern = inline_value ? inline_value : a + 1 < argc ? argv[a + 1] : NULL;
      free(settings);
      free(run_only);
      return list_params(pattern && *pattern ? pattern : NULL) ? EXIT_REFUSED : EXIT_RAN;
    } else if (s[0] == '-' && s[1]) {
      fprintf(stderr, "vrnsolve: unknown option '%s'\n", s);
      usage(stderr);
      free(settings);
      free(run_only);
      return EXIT_REFUSED;
    } else if (!model) {
      model = s;
    } else {
      fprintf(stderr, "vrnsolve: more than one model file given\n");
      free(settings);
      free(run_only);
      return EXIT_REFUSED;
    }
  }
  const int tuning = tuned || tune_list;
  const char *clash = tuning && untunable ? untunable : tune_list && model ? "a model file" : NULL;
  if (clash) {
    fprintf(stderr, "vrnsolve: %s cannot be given with %s\n", clash, tune_list ? "--tune-set" : "--tune");
    free(settings);
    free(run_only);
    return EXIT_REFUSED;
  }
  if (!model && !version && !tune_list) {
    usage(stderr);
    free(settings);
    free(run_only);
    return EXIT_REFUSED;
  }
  /* The files the run writes are checked before any work: a refused path
     costs no solve and no tuning. */
  if (!writable_path("-s", solution) || !writable_path("--tune", tuned)) {
    free(settings);
    free(run_only);
    return EXIT_REFUSED;
  }
  int status = 0;
  VRNENVptr env = VRNopenVIRNO(&status);
  if (!env) {
    report(NULL, "cannot open the environment", status, NULL);
    free(settings);
    free(run_only);
    return EXIT_FAILED;
  }
  int rc = EXIT_RAN;
  VRNLPptr lp = NULL;
  VRNCHANNELptr results = NULL, warning = NULL, error = NULL, log = NULL;
  if (VRNgetchannels(env, &results, &warning, &error, &log) == 0 && error)
    VRNaddfuncdest(env, error, NULL, keep_error);
  if ((status = catch_interrupt(env)) != 0) {
    report(env, "cannot catch the interrupt", status, NULL);
    rc = EXIT_FAILED;
    goto done;
  }
  if (version) {
    const char *v = VRNversion(env);
    printf("vrnsolve: VIRNO callable library %s\n", v ? v : "(unknown version)");
    if (!model && !tune_list) goto done;
  }
  if (params && (status = VRNreadcopyparam(env, params)) != 0) {
    char what[1200];
    snprintf(what, sizeof what, "cannot read the parameter file '%.1000s'", params);
    report(env, what, status, params);
    if (status == VRNERR_PRM_HEADER) {
      const char *v = VRNversion(env);
      fprintf(stderr,
              "vrnsolve: the parameter file lacks its header line: its first line that is not empty or a\n"
              "  comment must be \"VIRNO Parameter File Version %s\"\n",
              v ? v : "");
    }
    rc = EXIT_REFUSED;
    goto done;
  }
  int qp_method = -1; /* the method of the last -m */
  for (int i = 0; i < nsettings; ++i) {
    RunSetting *kept = tuning ? &run_only[nrun_only] : NULL;
    if (kept) get_value(env, setting_param(env, &settings[i]), &kept->before);
    if (apply_setting(env, &settings[i]) != 0) {
      rc = EXIT_REFUSED;
      goto done;
    }
    if (kept && kept->before.type != VRN_PARAMTYPE_NONE) {
      get_value(env, kept->before.number, &kept->given);
      ++nrun_only;
    }
    if (settings[i].kind == SET_METHOD) qp_method = method_code(settings[i].arg);
  }
  VRNINT screen = 0;
  VRNgetintparam(env, VRN_PARAM_SCRIND, &screen);
  if (!quiet) VRNsetintparam(env, VRN_PARAM_SCRIND, 1);
  if (tuning) {
    rc = run_tuning(env, model, tune_list, params, tuned, screen, run_only, nrun_only);
    goto done;
  }
  if (!vmc) cap_threads(env);
  VRNINT lpmethod = VRN_ALG_AUTOMATIC;
  VRNgetintparam(env, VRN_PARAM_LPMETHOD, &lpmethod);
  if (!vmc && lpmethod == VRN_ALG_NET && is_network_file(model)) {
    rc = solve_network(env, model, solution);
    goto done;
  }
  if ((rc = read_model(env, model, &lp)) != EXIT_RAN) goto done;
  double t0 = 0, t1 = 0;
  const int kind = problem_kind(VRNgetprobtype(env, lp));
  const int mip = kind == KIND_MIP;
  if (qp_method >= 0) {
    const char *kind_name = "";
    const char *instead = method_refusal(kind, qp_method, &kind_name);
    if (instead) {
      fprintf(stderr, "vrnsolve: -m %s cannot solve %s: %s\n", method_names[qp_method], kind_name, instead);
      rc = EXIT_REFUSED;
      goto done;
    }
  }
  if (vmc) {
    status = VRNSreadcopyvmconfig(env, vmc);
    if (status) {
      report(env, "cannot read the virtual-machine configuration", status, vmc);
      rc = EXIT_REFUSED;
      goto done;
    }
  }
  const int note_network = !quiet && !vmc && results && (kind == KIND_LP || kind == KIND_QP);
  if (note_network) VRNaddfuncdest(env, results, NULL, note_network_pass);
  VRNgettime(env, &t0);
  if (vmc) {
    status = VRNSdistmipopt(env, lp);
  } else if (kind == KIND_QP) {
    /* A continuous QP goes to VRNqpopt; -m names its QP method, the dual QP
       simplex otherwise. */
    VRNsetintparam(env, VRN_PARAM_QPMETHOD, qp_method >= 0 ? qp_method : VRN_ALG_DUAL);
    status = VRNqpopt(env, lp);
  } else if (kind == KIND_QCP) {
    status = VRNbaropt(env, lp);
  } else {
    status = mip ? VRNmipopt(env, lp) : VRNlpopt(env, lp);
  }
  VRNgettime(env, &t1);
  if (note_network) {
    VRNdelfuncdest(env, results, NULL, note_network_pass);
    flush_network_note();
  }
  /* MPI workers serve until their stop message: the other ranks of the job
     get it once the run is over. */
  if (vmc && names_mpi_machines(vmc)) VRNSfinalizeMPIworkers(-1, NULL, 0, NULL, 0);
  if (status) {
    report(env, "the optimization failed", status, NULL);
    rc = EXIT_FAILED;
    goto done;
  }
  /* What the solution information says exists decides what is asked: no
     query that would only answer "No solution exists". */
  int method = VRN_ALG_NONE, soltype = VRN_NO_SOLN, pfeas = 0, dfeas = 0;
  VRNsolninfo(env, lp, &method, &soltype, &pfeas, &dfeas);
  int has_solution = soltype != VRN_NO_SOLN;
  print_status(env, VRNgetstat(env, lp));
  double z = 0;
  if (has_solution && pfeas && VRNgetobjval(env, lp, &z) == 0)
    printf("Objective value: %.10g\n", z);
  else
    printf("Objective value: none\n");
  if (mip) {
    double bound = 0, gap = 0;
    int has_bound = VRNgetbestobjval(env, lp, &bound) == 0 && finite_bound(bound);
    if (has_bound) printf("Best bound:      %.10g\n", bound);
    else printf("Best bound:      none\n");
    if (has_solution && pfeas && has_bound && VRNgetmiprelgap(env, lp, &gap) == 0)
      printf("Gap:             %.4g%%\n", 100.0 * gap);
    else
      printf("Gap:             none\n");
    printf("Nodes:           %lld\n", (long long)VRNgetnodecnt(env, lp));
    printf("MIP iterations:  %lld\n", (long long)VRNgetmipitcnt(env, lp));
  } else {
    printf("Iterations:      %lld\n", has_solution ? (long long)VRNgetitcnt(env, lp) : 0LL);
    if (has_solution && (method == VRN_ALG_BARRIER || lpmethod == VRN_ALG_BARRIER))
      printf("Barrier iterations: %lld\n", (long long)VRNgetbaritcnt(env, lp));
  }
  printf("Time:            %.3f sec.\n", t1 - t0);
  if (solution) {
    if (!has_solution) {
      /* Nothing to write is the outcome of the run, not a failure. */
      fprintf(stderr, "vrnsolve: no solution to write to '%s'\n", solution);
    } else if ((status = VRNsolwrite(env, lp, solution)) != 0) {
      report(env, "cannot write the solution file", status, solution);
      rc = EXIT_FAILED;
    }
  }
done:
  if (lp) VRNfreeprob(env, &lp);
  if (error) VRNdelfuncdest(env, error, NULL, keep_error);
  VRNcloseVIRNO(&env);
  free(settings);
  free(run_only);
  return rc;
}
