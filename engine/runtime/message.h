// message: the four message channels of an environment and the message printer.
//
// A channel holds a list of destinations (most recently added first) and one
// embedded standard-output destination that the screen-output parameter connects.
// Each destination writes through an I/O stream under its own mutex, so that any
// thread may print on any channel.  The printer formats into a fixed 2048-byte
// buffer, repairs the text into valid UTF-8 in place (ill-formed sequences are
// dropped, well-formed text passes unchanged) and writes it to every destination
// in list order.  A destination's function that prints on the library again
// from the same thread gets the nested text at once (other destinations that are
// busy in that thread's write are left out), never a wait for its own mutex.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <pthread.h>

struct Allocator;
struct Environment;
struct IoStream;
struct vrnchannel;

struct MessageDestination {
  vrnchannel *channel;         // back pointer; null while the embedded one is unconnected
  MessageDestination *next;    // next destination of the channel
  pthread_mutex_t *mutex;      // serialises writes to this destination
  IoStream *stream;            // stream written to; null: standard output opened at first write
  int32_t flags;               // bit 0 owns stream, bit 1 separately allocated, bit 2 stdout connected
};

struct vrnchannel {
  Environment *owner;                // the environment the channel belongs to
  MessageDestination *destinations;  // head of the destination list
  MessageDestination stdout_dest;    // embedded standard-output destination
};

// Destination flag bits.
constexpr int32_t MSG_DEST_OWNS_STREAM = 1;   // closes its stream when removed
constexpr int32_t MSG_DEST_SEPARATE = 2;      // own block with its mutex behind the record
constexpr int32_t MSG_DEST_CONNECTED = 4;     // embedded standard-output destination is linked

// Size of the printer's buffer; a longer message is cut at MSG_BUFFER_BYTES - 1.
constexpr int MSG_BUFFER_BYTES = 2048;

// A user message function: receives its handle and each text (in its encoding).
typedef void (*MsgFunc)(void *handle, const char *text);

// Empty list; the embedded destination unconnected, using the environment's own mutex.
void msg_init_channel(Environment *env, vrnchannel *channel);
// Links the embedded standard-output destination at the head (once).
void msg_connect_stdout(vrnchannel *channel);
// Unlinks the embedded destination, closing its stream when it opened one.
void msg_disconnect_stdout(vrnchannel *channel);

// File destinations (body of VRNaddfpdest / VRNdelfpdest): 1051 no channel, 1052
// no file (or none writing to it), 1001, 1234 mutex failure, or the stream's status.
int msg_add_file_dest(Environment *env, vrnchannel *channel, FILE *fp);
int msg_del_file_dest(Environment *env, vrnchannel *channel, FILE *fp);
// Function destinations (VRNaddfuncdest / VRNdelfuncdest): 1051, 1053 no function
// (or none with that function and handle), 1001, 1234.
int msg_add_func_dest(Environment *env, vrnchannel *channel, void *handle, MsgFunc func);
int msg_del_func_dest(Environment *env, vrnchannel *channel, void *handle, MsgFunc func);
// A destination on an existing stream that it does not own; 1051, 1001, 1234.
int msg_add_stream_dest(Environment *env, vrnchannel *channel, IoStream *stream);
// Removes the destination that writes to that stream (the stream stays open); 0.
int msg_del_stream_dest(Environment *env, vrnchannel *channel, IoStream *stream);

// True when some destination has no stream yet or writes to the standard output.
bool msg_has_stdout_dest(const vrnchannel *channel);

// Flushes one destination under its mutex; the stream's status.
int msg_flush_destination(MessageDestination *dest);
// Flushes every destination in list order; the first nonzero status.
int msg_flush_channel(vrnchannel *channel);
inline int msg_flush_channel(Environment *, vrnchannel *channel) { return msg_flush_channel(channel); }
// Flushes and removes every destination; the first nonzero flush status.
int msg_disconnect_channel(Environment *env, vrnchannel *channel);
// As msg_disconnect_channel, then resets the whole record (owner included).
int msg_clear_channel(Environment *env, vrnchannel *channel);
// Body of VRNflushstdchannels: results, log, error and warning channels; 0.
int msg_flush_std_channels(Environment *env);

// The printer: formats, repairs and writes; returns the length of the repaired
// text.  A null channel formats and repairs only.
int msg_printf(Environment *env, vrnchannel *channel, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
int msg_vprintf(Environment *env, vrnchannel *channel, const char *format, va_list args);
// The same for callers that hold only an allocator.
int msg_printf_alloc(Allocator *a, vrnchannel *channel, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
int msg_vprintf_alloc(Allocator *a, vrnchannel *channel, const char *format, va_list args);

// Writes a text unchanged to every destination; returns its length.
int msg_write_string(Environment *env, vrnchannel *channel, const char *text);
int msg_write_string_alloc(Allocator *a, vrnchannel *channel, const char *text);

// Body of VRNmsg: formats into 1024 bytes (at most 1023) and passes the text to the
// exported VRNmsgstr, so that it is converted from the API encoding.
int msg_vprintf_api(Environment *env, vrnchannel *channel, const char *format, va_list args);

// Repairs a NUL-terminated text of a buffer of `size` bytes into valid UTF-8 in
// place; returns the new length.
int msg_repair_utf8(char *text, int size);

// Body of VRNEsetlogfilename: detaches and closes the old log file, then opens the
// path ("w") and adds it to the results, warning, error and log channels.  An
// unopenable path prints the text of 1422 and returns -1422; null only detaches.
int msg_set_log_file_name(Environment *env, const char *path);

// Body of VRNgetchannels: stores the four channels (each out may be null); 0.
int env_get_channels(Environment *env, vrnchannel **results, vrnchannel **warning, vrnchannel **error,
                     vrnchannel **log);

// Fault injection for tests: while positive, this many destination mutex
// initialisations fail from now on (counted down per failure).
extern int msg_fail_mutex_init;
