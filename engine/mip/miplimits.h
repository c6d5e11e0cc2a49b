// miplimits: the limits and gap tests that the search loops share.
#pragma once

struct Environment;
struct MipObject;

// 1 when a node of bound x is still worth exploring, 0 when the gap is closed for x.
int mip_node_keep_test(Environment *env, MipObject *mip, double x);
