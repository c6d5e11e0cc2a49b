// fields_int: short accessors to the fields of the network object that the file
// readers, the extraction and the hybrid optimizer read and fill directly
// (counts, sense, state, node and arc entries, name sets).
#pragma once

#include "network/network.h"

struct NameSet;

inline int &nacc_nodes(vrnnet *n) { return n->num_nodes; }
inline int &nacc_arcs(vrnnet *n) { return n->num_arcs; }
inline int nacc_nodes(const vrnnet *n) { return n->num_nodes; }
inline int nacc_arcs(const vrnnet *n) { return n->num_arcs; }
inline int &nacc_sense(vrnnet *n) { return n->objsen; }
inline int &nacc_state(vrnnet *n) { return n->state; }
inline NetNode *nacc_node(vrnnet *n, int i) { return &n->nodes[i]; }
inline NetArc *nacc_arc(vrnnet *n, int k) { return &n->arcs[k]; }
inline int nacc_tail(const vrnnet *n, int k) { return static_cast<int>(n->arcs[k].tail - n->nodes); }
inline int nacc_head(const vrnnet *n, int k) { return static_cast<int>(n->arcs[k].head - n->nodes); }
inline NameSet *nacc_node_names(vrnnet *n) { return n->node_names; }
inline NameSet *nacc_arc_names(vrnnet *n) { return n->arc_names; }
inline int nacc_root(const vrnnet *n) { return n->root; }
