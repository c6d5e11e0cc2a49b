// network: the network problem object.
#pragma once

struct Environment;
struct vrnnet;

// Frees the network's data, removes its entry (kind 4) from its environment's
// object list and nulls *net_p; no failure.
void net_free_network(Environment *env, vrnnet **net_p);
