// network_int: the network optimizer's routines around the network object:
// network files (NET text, DIMACS, basis files), the extraction of the network
// embedded in an LP with the basis transfers both ways, the conversion of a
// network into an LP, the embedded-network writer and the hybrid optimizer
// (network pass, then the LP simplex).
#pragma once

#include <cstdint>

struct Environment;
struct IoStream;
struct Stopwatch;
struct vrniodevice;
struct vrnlp;
struct vrnnet;
struct NetExtraction;
struct WorkCounter;

// ---- network problem files (netread, netwrite) ----

// Reads a network file (NET or DIMACS, chosen by its first significant
// character) from the stream into net, which is emptied first and again when
// the read fails; file_name serves for messages and, when the file gives
// none, for the network's problem name.  The caller opens and closes the
// stream.
int net_read_network_stream(Environment *env, vrnnet *net, const char *file_name, IoStream *stream);
// The problem-file reader's network files (files/probfile.cpp, through
// network_file_services): a network named probname is read from the stream
// and its LP form replaces fresh's data; the network is freed again.
int net_read_problem_stream(Environment *env, vrnlp *fresh, const char *name, IoStream *stream,
                            const char *probname);

// Reads a NET or DIMACS file (format chosen by its first significant
// character) into net, which is emptied first and again after a failure; a
// network without a problem name takes the file name's last part.
int net_readcopyprob(Environment *env, vrnnet *net, const char *file_name);
// The same from a block of memory; the name serves for messages and the
// problem name.  Checks the environment, the network (1009) and the name
// (1004) itself and reports a failure.
int net_readcopyprob_memory(const struct vrnenv *handle, vrnnet *net, const char *name, const char *buffer,
                            int64_t size);
// The DIMACS reader on the current position of the stream into the empty
// network; 0, a positive status or -1537 (printed).
int net_read_dimacs_file(Environment *env, vrnnet *net, IoStream *stream, int64_t *line);
// The NET reader on the current position of the stream; 0 or a status
// (negative when printed).
int net_read_net_file(Environment *env, vrnnet *net, IoStream *stream, int64_t *line);

// Writes the network to a file; the type ("net", "min" or a problem-file
// type) comes from file_type, or from the name when file_type is null.
int net_writeprob(Environment *env, vrnnet *net, const char *file_name, const char *file_type);
// The same onto a caller's device; the name chooses the compression.
int net_writeprobdev(Environment *env, vrnnet *net, const char *file_name, vrniodevice *device,
                     const char *file_type);
// The body of both writers onto a message channel: letter 'n' NET text, 'd'
// DIMACS text, any other letter nothing.
int net_write_problem_text(Environment *env, vrnnet *net, struct vrnchannel *channel, int letter);

// ---- network basis files ----

// Writes the network's current basis (1262 when it holds none).
int net_basewrite(Environment *env, vrnnet *net, const char *file_name);
int net_basewritedev(Environment *env, vrnnet *net, const char *file_name, vrniodevice *device);
// Reads a basis file into the network's start statuses (state 1).
int net_readcopybase(Environment *env, vrnnet *net, const char *file_name);
int net_readcopybase_memory(const struct vrnenv *handle, vrnnet *net, const char *name, const char *buffer,
                            int64_t size);

// ---- extraction and basis transfers (netfind) ----

// Body of NETextract: the network embedded in the LP, with the problem's
// names, its basis carried over when it has one, and the arc and node origins
// (columns, -(i+1) for the slack of row i; rows, -3 for the dummy node).
int net_extract_from_lp(Environment *env, vrnnet *net, vrnlp *lp, int *arc_origins, int *node_origins);
// Extracts the network of the LP into net and the maps into the record; 0,
// 1001 or 1009.  A network without any accepted row leaves net untouched.
int net_extract_network(Environment *env, NetExtraction *rec, vrnlp *lp, vrnnet *net, int with_names);
// The greedy row selection over the row-wise matrix (union-find with
// relative multipliers); 0 or 1001.
int net_select_rows(Environment *env, int *node_count, int mode, int stop_at_first, int row_order, int m,
                    const int64_t *rbeg, const int *rind, const double *rval, double *rowmult, double *colscale,
                    int *rowtag, int *coltag, int *firstrow, int *parent, int *size);
// The component root of a row (mode 1) or of a column's first row (mode 2):
// returns the product of the multipliers up to the root (mode 1) or the
// column multiplier (mode 2), compressing the path.
double net_find_component(int mode, int index, int *root, double *product, double *rowmult, const double *colscale,
                          const int *firstrow, int *parent, WorkCounter *wc);
int net_basis_lp_to_network(Environment *env, NetExtraction *rec, vrnlp *lp, int *cstat, int *rstat, vrnnet *net,
                            int *arc_stat, int *node_stat);
int net_basis_network_to_lp(Environment *env, NetExtraction *rec, vrnnet *net, int *arc_stat, int *node_stat,
                            vrnlp *lp, int *cstat, int *rstat);
int net_map_nodes_to_rows(Environment *env, const NetExtraction *rec, int count, int *indices);
int net_map_arcs_to_columns(Environment *env, const NetExtraction *rec, int count, int *indices);

// ---- network to LP, embedded writer (netwrite) ----

// Replaces the LP's data by the network's LP form (a row per node, a column
// per arc) and sets the record's maps to the identity.
int net_build_lp_from_network(Environment *env, NetExtraction *rec, vrnnet *net, vrnlp *lp);
// Writes, in MPS format, the network embedded in the LP (after presolve when
// presolve is on) to the named file or to the device when one is given.
int net_write_embedded_network(Environment *env, vrnlp *lp, const char *file_name, vrniodevice *device);

// ---- hybrid optimizer (netmain) ----

// The network pass and then the LP simplex named by method ('d'/'D'/'t'/'T'
// or 2 dual, 'o'/'O'/'p'/'P' or 1 primal; 1292 otherwise), within presolve.
int net_optimize_hybrid(Environment *env, vrnlp *lp, Stopwatch *sw, int method);
// Extracts the LP's network, solves it and installs its basis in the LP;
// *net_status gets the network's public status (0 when no pass ran to an end).
int net_solve_extracted_network(Environment *env, vrnlp *lp, int *net_status);
