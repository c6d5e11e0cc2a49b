/*
 * vrnsolve: reads a model file, solves it and prints the result.
 *
 * Usage: vrnsolve [options] model-file
 *   -t, --time-limit SECONDS   time limit of the optimization
 *   -m, --method NAME          LP method (QP method for a QP): auto, primal,
 *                              dual, network, barrier, sifting, concurrent
 *   -p, --params FILE          parameter file read before solving
 *   -d, --distributed FILE     solve the MIP with VRNSdistmipopt on the
 *                              workers of the virtual-machine configuration
 *                              file FILE
 *   -s, --solution FILE        write the solution to FILE
 *   -q, --quiet                no optimizer log on the screen
 *   -h, --help                 this text
 *
 * The model may be in any format the library reads, compressed or not.  A
 * continuous QP is solved by VRNqpopt, by the dual QP simplex unless -m names
 * another method.  The
 * engine's log goes to the screen, then the status, objective value, iteration
 * count and time.  Exit status: 0 when an optimization ran, 1 for bad usage, 2
 * when the model cannot be read, 3 when the optimization failed.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "virnolib.h"

static void usage(FILE *to) {
  fprintf(to,
          "Usage: vrnsolve [options] model-file\n"
          "  -t, --time-limit SECONDS   time limit of the optimization\n"
          "  -m, --method NAME          auto, primal, dual, network, barrier, sifting, concurrent\n"
          "  -p, --params FILE          parameter file read before solving\n"
          "  -d, --distributed FILE     distributed MIP on the machines of the VMC file FILE\n"
          "  -s, --solution FILE        write the solution to FILE\n"
          "  -q, --quiet                no optimizer log on the screen\n"
          "  -h, --help                 this text\n");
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

static int method_code(const char *name) {
  static const char *const names[] = {"auto", "primal", "dual", "network", "barrier", "sifting", "concurrent"};
  for (int i = 0; i < 7; ++i)
    if (strcmp(name, names[i]) == 0) return i;
  return -1;
}

/* Prints what failed with the status text on stderr. */
static void report(VRNENVptr env, const char *what, int status) {
  char text[1024];
  const char *msg = env ? VRNgeterrorstring(env, status, text) : NULL;
  // A status text with a placeholder is the template of a message the library
  // has already printed with its values; the number alone says enough here.
  if (msg && !strchr(text, '%')) {
    size_t n = strlen(text);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '.')) text[--n] = '\0';
    fprintf(stderr, "vrnsolve: %s (%s)\n", what, text);
  } else {
    fprintf(stderr, "vrnsolve: %s (status %d)\n", what, status);
  }
}

int main(int argc, char **argv) {
  const char *model = NULL, *params = NULL, *solution = NULL, *vmc = NULL;
  double time_limit = -1;
  int method = -1, quiet = 0;
  for (int a = 1; a < argc; ++a) {
    const char *s = argv[a];
    int more = a + 1 < argc;
    if ((!strcmp(s, "-t") || !strcmp(s, "--time-limit")) && more) {
      char *end = NULL;
      time_limit = strtod(argv[++a], &end);
      if (!end || *end || time_limit < 0) {
        fprintf(stderr, "vrnsolve: bad time limit '%s'\n", argv[a]);
        return 1;
      }
    } else if ((!strcmp(s, "-m") || !strcmp(s, "--method")) && more) {
      method = method_code(argv[++a]);
      if (method < 0) {
        fprintf(stderr, "vrnsolve: unknown method '%s'\n", argv[a]);
        return 1;
      }
    } else if ((!strcmp(s, "-p") || !strcmp(s, "--params")) && more) {
      params = argv[++a];
    } else if ((!strcmp(s, "-d") || !strcmp(s, "--distributed")) && more) {
      vmc = argv[++a];
    } else if ((!strcmp(s, "-s") || !strcmp(s, "--solution")) && more) {
      solution = argv[++a];
    } else if (!strcmp(s, "-q") || !strcmp(s, "--quiet")) {
      quiet = 1;
    } else if (!strcmp(s, "-h") || !strcmp(s, "--help")) {
      usage(stdout);
      return 0;
    } else if (s[0] == '-' && s[1]) {
      fprintf(stderr, "vrnsolve: unknown or incomplete option '%s'\n", s);
      usage(stderr);
      return 1;
    } else if (!model) {
      model = s;
    } else {
      fprintf(stderr, "vrnsolve: more than one model file given\n");
      return 1;
    }
  }
  if (!model) {
    usage(stderr);
    return 1;
  }
  int status = 0;
  VRNENVptr env = VRNopenVIRNO(&status);
  if (!env) {
    report(NULL, "cannot open the environment", status);
    return 3;
  }
  int rc = 0;
  VRNLPptr lp = NULL;
  if (params && (status = VRNreadcopyparam(env, params)) != 0) {
    report(env, "cannot read the parameter file", status);
    rc = 1;
    goto done;
  }
  if (!quiet) VRNsetintparam(env, VRN_PARAM_SCRIND, 1);
  if (time_limit >= 0) VRNsetdblparam(env, VRN_PARAM_TILIM, time_limit);
  if (method >= 0) VRNsetintparam(env, VRN_PARAM_LPMETHOD, method);
  lp = VRNcreateprob(env, &status, model);
  if (!lp) {
    report(env, "cannot create the problem", status);
    rc = 3;
    goto done;
  }
  status = VRNreadcopyprob(env, lp, model, NULL);
  if (status) {
    char what[1200];
    snprintf(what, sizeof(what), "cannot read the model file '%.1000s'", model);
    report(env, what, status);
    rc = 2;
    goto done;
  }
  double t0 = 0, t1 = 0;
  int type = VRNgetprobtype(env, lp);
  int mip = type == 1 || type == 7 || type == 11;
  int qp = type == 5;
  if (vmc) {
    status = VRNSreadcopyvmconfig(env, vmc);
    if (status) {
      report(env, "cannot read the virtual-machine configuration", status);
      rc = 2;
      goto done;
    }
  }
  VRNgettime(env, &t0);
  if (vmc) {
    status = VRNSdistmipopt(env, lp);
  } else if (qp) {
    /* A continuous QP goes to VRNqpopt; -m names its QP method, the dual QP
       simplex otherwise. */
    VRNsetintparam(env, VRN_PARAM_QPMETHOD, method >= 0 ? method : 2);
    status = VRNqpopt(env, lp);
  } else {
    status = mip ? VRNmipopt(env, lp) : VRNlpopt(env, lp);
  }
  VRNgettime(env, &t1);
  /* MPI workers serve until their stop message: the other ranks of the job
     get it once the run is over. */
  if (vmc && names_mpi_machines(vmc)) VRNSfinalizeMPIworkers(-1, NULL, 0, NULL, 0);
  if (status) {
    report(env, "the optimization failed", status);
    rc = 3;
    goto done;
  }
  {
    int stat = VRNgetstat(env, lp);
    char text[512];
    const char *st = VRNgetstatstring(env, stat, text);
    printf("\nSolution status: %d (%s)\n", stat, st ? st : "unknown");
    double z = 0;
    if (VRNgetobjval(env, lp, &z) == 0)
      printf("Objective value: %.10g\n", z);
    else
      printf("Objective value: none\n");
    if (mip) {
      double bound = 0, gap = 0;
      if (VRNgetbestobjval(env, lp, &bound) == 0)
        printf("Best bound:      %.10g\n", bound);
      if (VRNgetmiprelgap(env, lp, &gap) == 0)
        printf("Gap:             %.4g%%\n", 100.0 * gap);
      else
        printf("Gap:             none\n");
      printf("Nodes:           %lld\n", (long long)VRNgetnodecnt(env, lp));
      printf("MIP iterations:  %lld\n", (long long)VRNgetmipitcnt(env, lp));
    } else {
      printf("Iterations:      %lld\n", (long long)VRNgetitcnt(env, lp));
      long long bar = (long long)VRNgetbaritcnt(env, lp);
      if (bar > 0 || method == 4) printf("Barrier iterations: %lld\n", bar);
    }
    printf("Time:            %.3f sec.\n", t1 - t0);
  }
  if (solution && (status = VRNsolwrite(env, lp, solution)) != 0) {
    report(env, "cannot write the solution file", status);
    rc = 3;
  }
done:
  if (lp) VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  return rc;
}
