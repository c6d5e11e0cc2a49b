// netread: the reader of network files (NET text format or DIMACS), which the
// problem-file dispatch calls; the network optimizer's area defines it
// (network/file_read.cpp).
#pragma once

struct Environment;
struct IoStream;
struct vrnnet;

// Reads a network file (NET or DIMACS, chosen by its first significant
// character) from the stream into net, which is emptied first and again when
// the read fails; file_name serves for messages and, when the file gives
// none, for the network's problem name.  The caller opens and closes the
// stream.
int net_read_network_stream(Environment *env, vrnnet *net, const char *file_name, IoStream *stream);
