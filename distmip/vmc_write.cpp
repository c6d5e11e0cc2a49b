// vmc_write: a configuration back as VMC text.  Items and hosts are written as
// the list keeps them (expanded when read), escaped for XML and with each "$"
// doubled, so that reading the text again gives the same list.  The connection
// item that the reader appended to TCP/IP and MPI machines is not written: the
// address or rank element stands for it.
#include <cstring>

#include "distmip/vmc.h"
#include "runtime/runtime.h"

namespace {

const char *const kTransportNames[] = {"unknown", "local", "process", "TCP/IP", "MPI"};

// Writes text as an attribute value (XML escapes, "$" as "$$") in pieces; false
// at the first failed write.
bool put_value(Environment *env, vrnchannel *ch, const char *text) {
  char buf[512];
  size_t n = 0;
  auto flush = [&]() {
    if (n == 0) return true;
    buf[n] = 0;
    n = 0;
    return msg_printf(env, ch, "%s", buf) > 0;
  };
  for (const char *s = text; *s; ++s) {
    const char *rep = nullptr;
    switch (*s) {
      case '&': rep = "&amp;"; break;
      case '<': rep = "&lt;"; break;
      case '>': rep = "&gt;"; break;
      case '"': rep = "&quot;"; break;
      case '\'': rep = "&apos;"; break;
      case '$': rep = "$$"; break;
      case '\t': rep = "&#9;"; break;
      case '\n': rep = "&#10;"; break;
      case '\r': rep = "&#13;"; break;
      default: break;
    }
    const size_t len = rep ? std::strlen(rep) : 1;
    // Pieces end before the first byte of a character: the printer repairs
    // every piece as UTF-8 and would drop a character cut in two.
    const bool starts_character = (static_cast<unsigned char>(*s) & 0xC0) != 0x80;
    if (((starts_character && n + 16 > sizeof buf) || n + len + 1 > sizeof buf) && !flush()) return false;
    if (rep) {
      std::memcpy(buf + n, rep, len);
    } else {
      buf[n] = *s;
    }
    n += len;
  }
  return flush();
}

}  // namespace

int vmc_write_config(Environment *env, const VmConfig *config, vrnchannel *ch) {
  constexpr int FAIL = VRNERR_FILE_IO;
  if (msg_printf(env, ch, "<?xml version='1.0' encoding='UTF-8' standalone='yes'?>\n") <= 0) return FAIL;
  if (msg_printf(env, ch, "<vmc>\n") <= 0) return FAIL;
  for (const VmMachine *m = config ? config->first : nullptr; m; m = m->next) {
    const int kind = m->transport >= 0 && m->transport <= 4 ? m->transport : 0;
    if (msg_printf(env, ch, "  <machine>\n") <= 0) return FAIL;
    if (msg_printf(env, ch, "    <transport type=\"%s\">\n", kTransportNames[kind]) <= 0) return FAIL;
    int32_t items = m->item_count;
    if (kind == VMC_TRANSPORT_TCPIP) {
      if (msg_printf(env, ch, "      <address host=\"") <= 0 || !put_value(env, ch, m->host ? m->host : "") ||
          msg_printf(env, ch, "\" port=\"%d\"/>\n", m->port) <= 0)
        return FAIL;
      --items;
    } else if (kind == VMC_TRANSPORT_MPI) {
      if (msg_printf(env, ch, "      <rank value=\"%d\"/>\n", m->rank) <= 0) return FAIL;
      --items;
    }
    if (msg_printf(env, ch, "      <cmdline>\n") <= 0) return FAIL;
    for (int32_t k = 0; k < items; ++k)
      if (msg_printf(env, ch, "        <item value=\"") <= 0 || !put_value(env, ch, m->items[k]) ||
          msg_printf(env, ch, "\"/>\n") <= 0)
        return FAIL;
    if (msg_printf(env, ch, "      </cmdline>\n") <= 0) return FAIL;
    if (msg_printf(env, ch, "    </transport>\n") <= 0) return FAIL;
    if (m->speed != 0 && msg_printf(env, ch, "    <param name=\"speed\" value=\"%f\"/>\n", m->speed) <= 0)
      return FAIL;
    if (m->from_default && msg_printf(env, ch, "    <param name=\"rampup:from_default\" value=\"1\"/>\n") <= 0)
      return FAIL;
    if (m->keeps_all_opt != 2 &&
        msg_printf(env, ch, "    <param name=\"rampup:keeps_all_opt\" value=\"%d\"/>\n", m->keeps_all_opt ? 1 : 0) <= 0)
      return FAIL;
    if (m->unlikely_winner != 2 &&
        msg_printf(env, ch, "    <param name=\"rampup:unlikely_winner\" value=\"%d\"/>\n",
                   m->unlikely_winner ? 1 : 0) <= 0)
      return FAIL;
    prm_write_param_set_xml(env, ch, m->worker_params, "");
    prm_write_param_set_xml(env, ch, m->rampup_params, "rampup:");
    if (msg_printf(env, ch, "  </machine>\n") <= 0) return FAIL;
  }
  if (msg_printf(env, ch, "</vmc>\n") <= 0) return FAIL;
  return 0;
}
