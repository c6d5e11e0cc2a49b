// netread: the reader of network files (NET text format or DIMACS).
#pragma once

struct Environment;
struct IoStream;
struct vrnnet;

// Reads a network file from the stream into net.
int net_read_network_stream(Environment *env, vrnnet *net, IoStream *stream);
