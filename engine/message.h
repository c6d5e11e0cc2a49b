// message: the four message channels of an environment and the message printer.
//
// A channel holds a list of destinations (most recently added first) and one
// embedded standard-output destination that the screen-output parameter connects.
// Each destination writes through an I/O stream under its own mutex.
#pragma once

#include <cstdint>
#include <pthread.h>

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
