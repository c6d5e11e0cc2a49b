// vmc: the virtual-machine configuration (VMC) of an environment, the list of
// machines on which a distributed MIP run opens its workers.
//
// A VMC is an XML text (a file or an in-memory string):
//   <vmc>
//     <machine name="...">
//       <transport type="local|process|TCP/IP|MPI">
//         <cmdline> <item value="..."/> ... </cmdline>
//         <address host="..." port="..."/>      (TCP/IP only)
//         <rank value="..."/>                   (MPI only)
//       </transport>
//       <param name="[rampup:]NAME" value="..."/> ...
//       <logfile name="..."/>
//     </machine> ...
//   </vmc>
// Attribute values are expanded once, when they are read: "$(NAME)" becomes the
// value of the environment variable NAME (nothing when unset), "$$" one "$".
// The list keeps the expanded values; the writer gives them back as kept, with
// every "$" doubled so that reading the written text yields the same values.
//
// After the read each TCP/IP machine's items end with "-address=HOST:PORT" and
// each MPI machine's with "-remoterank=RANK": the items are then the full
// command line of the machine's worker.  Everything is allocated from the
// environment's allocator.
#pragma once

#include <cstdint>

struct Environment;
struct IoStream;
struct ParamSet;
struct vrnchannel;

// Transport kinds (index into the transport-name table).
enum VmTransport : int32_t {
  VMC_TRANSPORT_NONE = 0,     // no <transport> read yet
  VMC_TRANSPORT_LOCAL = 1,    // "local"
  VMC_TRANSPORT_PROCESS = 2,  // "process"
  VMC_TRANSPORT_TCPIP = 3,    // "TCP/IP"
  VMC_TRANSPORT_MPI = 4,      // "MPI"
};

// One machine (one <machine> element; list order is document order).
struct VmMachine {
  VmMachine *next;           // next machine, null at the end
  int32_t transport;         // VmTransport
  int32_t item_count;        // command-line items held
  char **items;              // the items, each an owned copy
  double speed;              // relative speed; 0 when not given
  ParamSet *worker_params;   // settings for the distributed search, null for none
  ParamSet *rampup_params;   // settings for the ramp-up, null for none
  int32_t from_default;      // nonzero: reset to defaults before the ramp-up settings, no strategy
  char *log_file;            // worker's log file name, null for none
  int32_t keeps_all_opt;     // 1 keeps all optimal solutions; 2 not given; else as read
  int32_t unlikely_winner;   // nonzero keeps it out of the preferred winners; 2 not given
  char *host;                // TCP/IP: host name (null until an <address>)
  int32_t rank;              // MPI: rank of the worker (-1 until a <rank>)
  int32_t port;              // TCP/IP: port (-1 until an <address>)
  char *name;                // the machine's name attribute, null when none (messages only; not written)
};

// An environment's configuration.
struct VmConfig {
  VmMachine *first;   // first machine, null for an empty list
  int32_t count;      // machines in the list
};

// A configuration built from a name instead of XML: the generator gets the
// text after the name and hands out a configuration.
typedef int (*VmcGenerator)(Environment *env, const char *rest, VmConfig **config_out);
struct VmcNamedConfig {
  const char *name;        // null ends the table
  VmcGenerator generate;   // builder of the configuration
};

// The named configurations the environment's copy operation knows ("mpi").
extern const VmcNamedConfig vmc_named_configs[];

// Reads a configuration from the text (when given) or the named file.  With a
// text and a table, a text equal to an entry's name, or that name followed by
// "(", is handed to the entry's generator.  *config_out is null unless the read
// succeeds.  Grammar errors print error 1425 with the line and give -1425;
// 1003 for a bad parameter value or an overlong host; 1001; stream, parser
// and parameter-lookup statuses.
int vmc_read_config(Environment *env, const char *file_name, const char *text, const VmcNamedConfig *named,
                    VmConfig **config_out);
// The same on a stream the caller opened (and closes).
int vmc_read_config_stream(Environment *env, IoStream *stream, VmConfig **config_out);
// Frees the configuration and nulls *config_p; null or *config_p null ignored.
void vmc_free_config(Environment *env, VmConfig **config_p);
// Writes the configuration as VMC text to the channel; 0, or 1426 at the first
// failed write (output stops there).
int vmc_write_config(Environment *env, const VmConfig *config, vrnchannel *channel);

// Operations on the environment's own configuration.  It is replaced only when
// the new one was read completely.
int vmc_copy_default(Environment *env, const char *text);        // from a text (or a name)
int vmc_readcopy_default(Environment *env, const char *file_name);  // from a file; "" gives 1003
int vmc_delete_default(Environment *env);                         // frees it; 0

// The default implementations of VRNScopyvmconfig, VRNSreadcopyvmconfig and
// VRNSdelvmconfig (the distributed-MIP group record's slots): a null text or
// name gives 1004; a nonzero status is reported on the error channel.
struct vrnenv;
int vmc_copy_entry(vrnenv *h, const char *text);
int vmc_readcopy_entry(vrnenv *h, const char *file_name);
int vmc_delete_entry(vrnenv *h);

// The named configuration "mpi": every other rank of the MPI job in which the
// calling process runs becomes an MPI machine.  `rest` is "" or "(ARG | ARG ...)".
int vmc_build_mpi(Environment *env, const char *rest, VmConfig **config_out);
