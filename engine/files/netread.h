// netread: the reader of network files (NET text format or DIMACS), which the
// problem-file dispatch calls; the network optimizer's area defines it (neutral
// answer in network/network_neutral.cpp: 1811).
#pragma once

struct Environment;
struct IoStream;
struct vrnnet;

// Reads a network file from the stream into net.
int net_read_network_stream(Environment *env, vrnnet *net, IoStream *stream);
