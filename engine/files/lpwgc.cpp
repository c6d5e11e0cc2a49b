// lpwgc: the Pwl section of the LP writer, one line per piecewise-linear
// constraint: its label, "y = x", the slope before the first breakpoint, the
// breakpoints as "(x, y)" and the slope after the last.
#include <algorithm>
#include <cstring>

#include "files/lpwrite.h"
#include "files/lpwrite_impl.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

// Measures the labels first, so that one line buffer with a common indent serves the whole
// section. Each constraint is then built token by token at the buffer's end, where an append may
// break the line. The flush after a constraint empties the buffer for the next label.
int gc_write_pwl_lp(Environment *env, vrnlp *lp, vrnchannel *channel, const char *const *colnames,
                    const char *const *pwlnames) {
  const GcStore *s = gc_store_of(lp);
  if (!s) return 0;
  gc_apply_column_map(const_cast<GcStore *>(s), env_counter(env));
  const int count = gc_num_pwl(env, lp);
  if (count == 0) {
    msg_printf(env, channel, "There are no piecewise linear constraints.\n");
    return 0;
  }
  char buf[24];
  int64_t width = 0;
  for (int i = 0; i < count && width < LPF_LABEL_LIMIT; ++i) {
    const int64_t n = static_cast<int64_t>(std::strlen(lpf_object_name(pwlnames, 'p', i, buf)));
    width = std::max(width, n);
  }
  // The 2 covers the blank before the name and the colon after it: a longest name of 5 bytes gives
  // 7.
  width = std::min<int64_t>(width + 2, LPF_LABEL_LIMIT);
  int st = 0;
  LpLineBuffer *b = lpf_new_line_buffer(env, channel, width, &st);
  if (!b) return -st;
  msg_printf(env, channel, "Pwl\n");
  const int dc = env->lp_params->datacheck;
  for (int i = 0; i < count && !st; ++i) {
    PwlView v{};
    if ((st = gc_pwl_view(s, i, &v))) break;
    char *out = lpf_line_end(b);
    int n = lpf_format_label(out, b->indent, lpf_object_name(pwlnames, 'p', i, buf));
    out[n++] = ' ';
    if (v.y >= 0) n += lpf_copy_name(out + n, colnames[v.y]);
    std::memcpy(out + n, " = ", 3);
    n += 3;
    if (v.x >= 0) n += lpf_copy_name(out + n, colnames[v.x]);
    lpf_append_to_line(env, b, n);
    // The append may have printed the line and moved the token, so the end is fetched again.
    out = lpf_line_end(b);
    out[0] = ' ';
    n = 1 + lpf_format_signed_number(out + 1, dc, 0, &st, v.slope_before);
    lpf_append_to_line(env, b, n);
    for (int k = 0; k < v.count && !st; ++k) {
      out = lpf_line_end(b);
      std::memcpy(out, " (", 2);
      n = 2 + lpf_format_signed_number(out + 2, dc, 0, &st, v.px[k]);
      std::memcpy(out + n, ", ", 2);
      n += 2;
      n += lpf_format_signed_number(out + n, dc, 0, &st, v.py[k]);
      // A point is committed as one token, so a line break falls between points, not inside one.
      out[n++] = ')';
      lpf_append_to_line(env, b, n);
    }
    out = lpf_line_end(b);
    out[0] = ' ';
    n = 1 + lpf_format_signed_number(out + 1, dc, 0, &st, v.slope_after);
    lpf_append_to_line(env, b, n);
    if (!st) lpf_flush_line(env, b);
  }
  lpf_free_line_buffer(env, &b);
  if (st) {
    err_report(env, &st);
    // The negative status tells write_body that the error is already printed, so it is not
    // reported twice.
    return -st;
  }
  return 0;
}
