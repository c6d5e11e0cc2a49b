// vmc_release: the virtual-machine configuration of an environment.
#pragma once

struct Environment;
struct VmConfig;

// Frees the configuration and nulls *config_p (null ignored); the
// environment's destruction walk frees its configuration with it.
void vmc_free_config(Environment *env, VmConfig **config_p);
