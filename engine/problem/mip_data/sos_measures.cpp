// sos_measures: measures and defaults of special ordered sets.
#include "problem/mip_data/sos_measures.h"

#include <cmath>

#include "runtime/runtime.h"

// Gives sets without usable weights an order: each set is scanned up to its first weight above
// 1e-13 in magnitude, and if there is none its weights are overwritten in place, so 0, 0, 0
// becomes 1, 2, 3 while 0, 0, 5 stays; a set whose begin exceeds its end is passed over.
void brn_sos_default_weights(Environment *env, int count, const int64_t *begins, double *weights,
                             const NameSet *names) {
  int64_t defaulted = 0;
  uint64_t work = 0;
  for (int s = 0; s < count; ++s) {
    int64_t b = begins[s], e = begins[s + 1];
    if (b > e) continue;
    bool weightless = true;
    for (int64_t k = b; k < e && weightless; ++k) {
      weightless = std::fabs(weights[k]) <= 1e-13;
      ++work;
    }
    if (!weightless) continue;
    for (int64_t k = b; k < e; ++k) weights[k] = static_cast<double>(k - b + 1);
    work += static_cast<uint64_t>(e - b);
    if (++defaulted <= 5) {
      const char *name = names ? util_get_name(names, s) : nullptr;
      msg_printf(env, env->channel_ptr[1], "Default weights 1, 2,... generated for set '%.255s'\n",
                 name ? name : "");
    }
  }
  if (defaulted > 5) msg_printf(env, env->channel_ptr[1], "Default weight warnings in excess of 5 not printed.\n");
  clk_charge(env_counter(env), work);
}
