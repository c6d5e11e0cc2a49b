// Tests of the virtual-machine configuration: the reader's grammar and
// machine list, its error lines, the writer's round trip, and the environment's
// operations that install a configuration only when it was read completely.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "api/api.h"
#include "distmip/vmc.h"
#include "runtime/runtime.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// Holds one open environment together with the strings its output is collected in. The two
// function destinations are given the addresses of errors and written, so an object must stay
// where it was built: a copy or move would leave the environment writing into the old one. The
// tests go through read and write for the parser and writer, and use handle directly for the
// public calls.
struct Env {
  VRNENVptr handle = nullptr;
  Environment *env = nullptr;
  VRNCHANNELptr results = nullptr;
  std::vector<std::string> errors;
  std::string written;
  Env() {
    int st = 0;
    handle = VRNopenVIRNO(&st);
    env = api_resolve(handle);
    VRNsetintparam(handle, VRN_PARAM_SCRIND, 0);
    // The written text declares UTF-8: the destinations take it unconverted.
    VRNsetstrparam(handle, VRN_PARAM_APIENCODING, "UTF-8");
    VRNCHANNELptr w, e, l;
    VRNgetchannels(handle, &results, &w, &e, &l);
    // A lambda without captures converts to the plain function pointer the call takes, so the
    // target travels through the first argument instead. Each piece of error text becomes its own
    // vector element, which lets a test ask whether anything was printed at all.
    VRNaddfuncdest(handle, e, &errors, [](void *h, const char *t) {
      static_cast<std::vector<std::string> *>(h)->emplace_back(t);
    });
    // Pieces sent to the results channel are joined into one string, because the writer may
    // deliver its text in several calls.
    VRNaddfuncdest(handle, results, &written, [](void *h, const char *t) { *static_cast<std::string *>(h) += t; });
  }
  // The destructor body runs before the members are destroyed, so errors and written still exist
  // for whatever the environment prints while closing.
  ~Env() { VRNcloseVIRNO(&handle); }

  // Returns the reader's own status unchanged, which may be negative, and drops the messages of
  // the previous read so that error_text speaks of this one only. On success the caller owns *out
  // and releases it with vmc_free_config.
  int read(const std::string &text, VmConfig **out) {
    errors.clear();
    return vmc_read_config(env, nullptr, text.c_str(), vmc_named_configs, out);
  }
  // Returns a copy of the collected text, so an earlier result survives the next call, which
  // clears written. The status is checked with EXPECT and not ASSERT, because gtest's ASSERT
  // macros need a function returning void.
  std::string write(const VmConfig *config) {
    written.clear();
    EXPECT_EQ(vmc_write_config(env, config, results), 0);
    return written;
  }
  // Joins the pieces without a separator, so the result is the same whether a message arrived
  // whole or in parts.
  std::string error_text() const {
    std::string all;
    for (const std::string &t : errors) all += t;
    return all;
  }
  // Looks the number up by name so that the tests need not repeat it. When the lookup fails the
  // test is marked failed and the name is shown; n starts at -1.
  int param_num(const char *name) {
    int n = -1;
    EXPECT_EQ(VRNgetparamnum(handle, name, &n), 0) << name;
    return n;
  }
};

std::string doc(const std::string &machines) { return "<vmc>\n" + machines + "</vmc>\n"; }
std::string machine(const std::string &inner) { return "<machine>\n" + inner + "</machine>\n"; }

// Copies the item array into strings, so that comparisons go by content and the result outlives
// the configuration. A null machine gives an empty list instead of a crash, for example when a
// document produced no machine.
std::vector<std::string> items_of(const VmMachine *m) {
  return m ? std::vector<std::string>(m->items, m->items + m->item_count) : std::vector<std::string>();
}

// Each text read successfully, then a check of its list.
struct ReadCase {
  const char *what;
  std::string text;
  // Gets the Env as well, because some checks must look up parameter numbers in the same
  // environment. An ASSERT that fails inside such a lambda leaves only the lambda, so the loop
  // still frees the configuration.
  std::function<void(Env &, const VmConfig *)> check;
};

TEST(VmcReader, MachineListOfWellFormedDocuments) {
  // Both variables must be settled before the first read, since references are expanded while
  // reading. One is set and the other removed, whatever the calling shell had defined.
  setenv("VMC_TEST_DIR", "/opt/w", 1);
  unsetenv("VMC_TEST_UNSET");
  const ReadCase cases[] = {
      {"empty vmc", "<vmc/>", [](Env &, const VmConfig *c) {
         // An empty root is a success with a configuration object of zero machines, not a null
         // result.
         EXPECT_EQ(c->count, 0);
         EXPECT_EQ(c->first, nullptr);
       }},
      {"local without command line", doc(machine("<transport type=\"local\"/>")),
       [](Env &, const VmConfig *c) {
         ASSERT_EQ(c->count, 1);
         EXPECT_EQ(c->first->transport, VMC_TRANSPORT_LOCAL);
         EXPECT_EQ(c->first->item_count, 0);
         // 2 is what both flags hold when the document does not mention them; the writer test
         // relies on it to tell an unset flag from one given as 0 or 1.
         EXPECT_EQ(c->first->keeps_all_opt, 2);
         EXPECT_EQ(c->first->unlikely_winner, 2);
         EXPECT_EQ(c->first->speed, 0.0);
       }},
      {"TCP/IP items end with the address",
       doc(machine("<transport type=\"TCP/IP\"><cmdline><item value=\"a\"/><item value=\"b\"/></cmdline>"
                   "<address host=\"h\" port=\"12\"/></transport>")),
       [](Env &, const VmConfig *c) {
         ASSERT_EQ(c->count, 1);
         // The address is turned into an extra item behind the ones from the command line: host h
         // and port 12 give -address=h:12. The host and port fields are filled too.
         EXPECT_EQ(items_of(c->first), (std::vector<std::string>{"a", "b", "-address=h:12"}));
         EXPECT_EQ(c->first->port, 12);
         EXPECT_STREQ(c->first->host, "h");
       }},
      {"a later address replaces host and port",
       doc(machine("<transport type=\"TCP/IP\"><address host=\"h1\" port=\"1\"/>"
                   "<address host=\"h2\" port=\"0x20\"/></transport>")),
       [](Env &, const VmConfig *c) { EXPECT_EQ(items_of(c->first), (std::vector<std::string>{"-address=h2:32"})); }},
      {"hexadecimal rank, leading blank allowed",
       doc(machine("<transport type=\"MPI\"><rank value=\"0x10\"/></transport>") +
           machine("<transport type=\"MPI\"><rank value=\" 7\"/></transport>")),
       [](Env &, const VmConfig *c) {
         // The text 0x10 is taken as hexadecimal and gives 16, and the derived item shows it in
         // decimal. A blank before the number is accepted, while the grammar test below rejects
         // one after it.
         ASSERT_EQ(c->count, 2);
         EXPECT_EQ(c->first->rank, 16);
         EXPECT_EQ(items_of(c->first), (std::vector<std::string>{"-remoterank=16"}));
         EXPECT_EQ(c->first->next->rank, 7);
       }},
      {"octal rank", doc(machine("<transport type=\"MPI\"><rank value=\"010\"/></transport>")),
       [](Env &, const VmConfig *c) { EXPECT_EQ(c->first->rank, 8); }},
      {"threads, by number and the speed field",
       doc(machine("<transport type=\"process\"/><param name=\"rampup:threads\" value=\"2\"/>"
                   "<param name=\"1067\" value=\"3\"/><param name=\"rampup:speed\" value=\"2.5\"/>")),
       [](Env &, const VmConfig *c) {
         // The prefix decides the set: rampup:threads lands in rampup_params with value 2, the
         // bare number 1067 in worker_params with value 3, and both carry parameter number 1067.
         // The speed goes to its own field even with the prefix, which is why each set still has
         // one integer entry.
         const VmMachine *m = c->first;
         ASSERT_NE(m->rampup_params, nullptr);
         ASSERT_EQ(m->rampup_params->ints.count, 1);
         EXPECT_EQ(m->rampup_params->ints.numbers[0], 1067);
         EXPECT_EQ(m->rampup_params->ints.values[0], 2);
         ASSERT_NE(m->worker_params, nullptr);
         ASSERT_EQ(m->worker_params->ints.count, 1);
         EXPECT_EQ(m->worker_params->ints.numbers[0], 1067);
         EXPECT_EQ(m->worker_params->ints.values[0], 3);
         EXPECT_EQ(m->speed, 2.5);
       }},
      {"parameters by both name styles, every type, repeats kept",
       doc(machine("<transport type=\"process\"/>"
                   "<param name=\"VRN_PARAM_EPGAP\" value=\"0.5\"/>"
                   "<param name=\"VRNPARAM_MIP_Limits_Nodes\" value=\"5000000000\"/>"
                   "<param name=\"rampup:VRN_PARAM_WORKDIR\" value=\"$(VMC_TEST_DIR)/t\"/>"
                   "<param name=\"VRN_PARAM_MIPEMPHASIS\" value=\"1\"/>"
                   "<param name=\"VRN_PARAM_MIPEMPHASIS\" value=\"2\"/>")),
       [](Env &e, const VmConfig *c) {
         const ParamSet *w = c->first->worker_params;
         const ParamSet *r = c->first->rampup_params;
         ASSERT_NE(w, nullptr);
         ASSERT_NE(r, nullptr);
         // Values are sorted into a list per type. The type comes from the parameter and not from
         // how the value looks.
         ASSERT_EQ(w->doubles.count, 1);
         EXPECT_EQ(w->doubles.numbers[0], e.param_num("VRN_PARAM_EPGAP"));
         EXPECT_EQ(w->doubles.values[0], 0.5);
         ASSERT_EQ(w->longs.count, 1);
         // VRNPARAM_MIP_Limits_Nodes and VRN_PARAM_NODELIM are two names for one number. The value
         // 5000000000 does not fit in 32 bits, so it also shows that nothing is narrowed on the
         // way.
         EXPECT_EQ(w->longs.numbers[0], e.param_num("VRN_PARAM_NODELIM"));
         EXPECT_EQ(w->longs.values[0], 5000000000LL);
         // Setting the same parameter twice adds two entries in document order; the reader does
         // not merge them.
         ASSERT_EQ(w->ints.count, 2);
         EXPECT_EQ(w->ints.values[0], 1);
         EXPECT_EQ(w->ints.values[1], 2);
         ASSERT_EQ(r->strings.count, 1);
         EXPECT_EQ(r->strings.numbers[0], e.param_num("VRN_PARAM_WORKDIR"));
         // References are expanded in parameter values as well as in items: $(VMC_TEST_DIR)/t
         // becomes /opt/w/t.
         EXPECT_STREQ(r->strings.texts[0], "/opt/w/t");
       }},
      {"ramp-up flags as read",
       doc(machine("<transport type=\"local\"/><param name=\"keeps_all_opt\" value=\"5\"/>"
                   "<param name=\"rampup:unlikely_winner\" value=\"0\"/>"
                   "<param name=\"rampup:from_default\" value=\"1\"/>")),
       [](Env &, const VmConfig *c) {
         // The reader stores the flag as given, 5 here; reducing it to 1 is left to the writer.
         // The flags are accepted with or without the prefix.
         EXPECT_EQ(c->first->keeps_all_opt, 5);
         EXPECT_EQ(c->first->unlikely_winner, 0);
         EXPECT_EQ(c->first->from_default, 1);
         // These names fill fields of the machine and are no parameters, so neither set is
         // created. Code that walks the sets has to expect null pointers.
         EXPECT_EQ(c->first->rampup_params, nullptr);
         EXPECT_EQ(c->first->worker_params, nullptr);
       }},
      {"references expanded once, unset ones vanish, odd dollars stay",
       doc(machine("<transport type=\"process\"><cmdline><item value=\"$(VMC_TEST_DIR)/x\"/>"
                   "<item value=\"[$(VMC_TEST_UNSET)]\"/><item value=\"$$(VMC_TEST_DIR)\"/>"
                   "<item value=\"$x$(open\"/><item value=\" spaced \"/></cmdline></transport>"
                   "<logfile name=\"a.log\"/><logfile name=\"$(VMC_TEST_DIR).log\"/>")),
       [](Env &, const VmConfig *c) {
         // Traced by item: the set variable is replaced, the unset one leaves just the brackets,
         // and $$ turns into a single $ whose result is not expanded again. A $ that starts no
         // complete reference stays as it is, and so do blanks at either end.
         EXPECT_EQ(items_of(c->first),
                   (std::vector<std::string>{"/opt/w/x", "[]", "$(VMC_TEST_DIR)", "$x$(open", " spaced "}));
         // The second logfile tag replaces the first, and its reference is expanded before the
         // .log that follows.
         EXPECT_STREQ(c->first->log_file, "/opt/w.log");
       }},
      {"prefixed names, unknown attributes and text ignored",
       "<virno:vmc other=\"1\">text<virno:machine name=\"m\"><transport type=\"local\" x=\"y\"/>more"
       "</virno:machine></virno:vmc>",
       [](Env &, const VmConfig *c) { EXPECT_EQ(c->count, 1); }},
  };
  // Every case gets a new environment, so no message or setting carries over from the case before.
  for (const ReadCase &rc : cases) {
    SCOPED_TRACE(rc.what);
    Env e;
    VmConfig *c = nullptr;
    ASSERT_EQ(e.read(rc.text, &c), 0);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(e.errors.empty());
    rc.check(e, c);
    // Freeing also sets the caller's pointer to null.
    vmc_free_config(e.env, &c);
    EXPECT_EQ(c, nullptr);
  }
}

TEST(VmcReader, ItemArrayGrowsPastItsFirstCapacity) {
  Env e;
  std::string items;
  // Forty numbered items make a lost, repeated or reordered entry visible after the array has been
  // enlarged.
  for (int k = 0; k < 40; ++k) items += "<item value=\"i" + std::to_string(k) + "\"/>";
  VmConfig *c = nullptr;
  ASSERT_EQ(e.read(doc(machine("<transport type=\"process\"><cmdline>" + items + "</cmdline></transport>")), &c), 0);
  std::vector<std::string> want;
  for (int k = 0; k < 40; ++k) want.push_back("i" + std::to_string(k));
  EXPECT_EQ(items_of(c->first), want);
  vmc_free_config(e.env, &c);
}

// Each grammar error: the line it is reported at and its message.
TEST(VmcReader, GrammarErrorsNameTheirLine) {
  // line is counted from 1 and is long long to match the %lld that formats the expected message.
  struct Case {
    std::string text;
    long long line;
    const char *message;
  };
  const Case cases[] = {
      {"<vmc>\n<bogus/>\n</vmc>", 2, "unknown tag"},
      {"<vmc>\n\n<vmc/>\n</vmc>", 3, "unknown tag"},
      {"<machine/>", 1, "unexpected <machine> tag"},
      {"<vmc>\n<machine>\n<machine/>\n</machine>\n</vmc>", 3, "unexpected <machine> tag"},
      {"<vmc>\n<transport type=\"local\"/>\n</vmc>", 2, "unexpected <transport> tag"},
      {"<vmc><machine>\n<transport type=\"local\"/>\n<transport type=\"local\"/>\n</machine></vmc>", 3,
       "unexpected <transport> tag"},
      {"<vmc><machine>\n<transport/>\n</machine></vmc>", 2, "unexpected <transport> tag"},
      {"<vmc><machine>\n<transport type=\"tcp\"/>\n</machine></vmc>", 2, "unknown transport"},
      {"<vmc><machine>\n<cmdline/>\n</machine></vmc>", 2, "unexpected <cmdline> tag"},
      {"<vmc><machine><transport type=\"local\">\n<item value=\"a\"/>\n</transport></machine></vmc>", 2,
       "unexpected <item> tag"},
      {"<vmc><machine><transport type=\"local\"><cmdline>\n\n<item/>\n</cmdline></transport></machine></vmc>", 3,
       "unexpected <item> tag"},
      {"<vmc><machine><transport type=\"TCP/IP\">\n<rank value=\"1\"/>\n</transport></machine></vmc>", 2,
       "unexpected or invalid <rank> tag"},
      {"<vmc><machine><transport type=\"MPI\">\n<rank/>\n</transport></machine></vmc>", 2,
       "unexpected or invalid <rank> tag"},
      {"<vmc><machine><transport type=\"MPI\">\n<rank value=\"1 \"/>\n</transport></machine></vmc>", 2,
       "invalid rank value"},
      {"<vmc><machine><transport type=\"MPI\">\n<rank value=\"-1\"/>\n</transport></machine></vmc>", 2,
       "invalid rank value"},
      {"<vmc><machine><transport type=\"MPI\">\n<rank value=\"2147483648\"/>\n</transport></machine></vmc>", 2,
       "invalid rank value"},
      {"<vmc><machine><transport type=\"MPI\">\n<rank value=\"\"/>\n</transport></machine></vmc>", 2,
       "invalid rank value"},
      {"<vmc><machine><transport type=\"MPI\">\n<address host=\"h\" port=\"1\"/>\n</transport></machine></vmc>", 2,
       "unexpected or invalid <address> tag"},
      {"<vmc><machine><transport type=\"TCP/IP\">\n<address host=\"h\"/>\n</transport></machine></vmc>", 2,
       "unexpected or invalid <address> tag"},
      {"<vmc><machine><transport type=\"TCP/IP\">\n<address port=\"1\"/>\n</transport></machine></vmc>", 2,
       "unexpected or invalid <address> tag"},
      {"<vmc><machine><transport type=\"TCP/IP\">\n<address host=\"h\" port=\"9x\"/>\n</transport></machine></vmc>",
       2, "invalid port value"},
      {"<vmc><machine><transport type=\"local\">\n<param name=\"threads\" value=\"1\"/>\n</transport></machine></vmc>",
       2, "unexpected <param> tag"},
      {"<vmc><machine><transport type=\"local\"/>\n<param name=\"threads\"/>\n</machine></vmc>", 2,
       "invalid <param> tag"},
      {"<vmc><machine><transport type=\"local\"/>\n<param value=\"1\"/>\n</machine></vmc>", 2, "invalid <param> tag"},
      {"<vmc>\n<logfile name=\"x\"/>\n</vmc>", 2, "unexpected <logfile> tag"},
      {"<vmc><machine><transport type=\"local\"/>\n<logfile/>\n</machine></vmc>", 2, "invalid <logfile> tag"},
      {"<vmc>\n<machine>\n</machine>\n</vmc>", 3, "missing <transport>"},
      {"<vmc>\n<machine><transport type=\"TCP/IP\"/>\n\n</machine>\n</vmc>", 4, "missing address"},
      {"<vmc>\n<machine><transport type=\"MPI\"/>\n</machine>\n</vmc>", 3, "missing rank"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    Env e;
    VmConfig *config = reinterpret_cast<VmConfig *>(&e);   // must be nulled
    // The internal reader returns the grammar status negated; the public calls tested further down
    // return the same code as a positive number.
    EXPECT_EQ(e.read(c.text, &config), -VRNERR_XMLPARSE);
    EXPECT_EQ(config, nullptr);
    char want[256];
    // The whole collected text is compared, so a second message after the first would fail the
    // case just as a wrong line would.
    std::snprintf(want, sizeof want, "VIRNO Error  1425: XML parsing error at line %lld: %s.\n", c.line, c.message);
    EXPECT_EQ(e.error_text(), want);
  }
}

// Statuses of reads that fail without a grammar message.
TEST(VmcReader, BadValuesAndNamesEndTheReadQuietly) {
  struct Case {
    std::string text;
    int status;
  };
  // The surrounding text is a complete machine, which leaves the parameter between pre and post as
  // the only cause of failure.
  const std::string pre = "<vmc><machine><transport type=\"local\"/>";
  const std::string post = "</machine></vmc>";
  // Numbers must be used up to their last character, so 0.1x fails, and so does 1.5 for an integer
  // flag. 4294967296 is 2 to the power 32 and would become 0 if cut to 32 bits, so it has to be
  // refused before narrowing. The last two cases are too long: a string value of 513 characters
  // and a host of 1003.
  const Case cases[] = {
      {pre + "<param name=\"threads\" value=\"x\"/>" + post, VRNERR_BAD_ARGUMENT},
      {pre + "<param name=\"threads\" value=\"4294967296\"/>" + post, VRNERR_BAD_ARGUMENT},
      {pre + "<param name=\"VRN_PARAM_EPGAP\" value=\"0.1x\"/>" + post, VRNERR_BAD_ARGUMENT},
      {pre + "<param name=\"speed\" value=\"\"/>" + post, VRNERR_BAD_ARGUMENT},
      {pre + "<param name=\"keeps_all_opt\" value=\"1.5\"/>" + post, VRNERR_BAD_ARGUMENT},
      {pre + "<param name=\"VRN_PARAM_WORKDIR\" value=\"" + std::string(513, 'd') + "\"/>" + post,
       VRNERR_BAD_ARGUMENT},
      {"<vmc><machine><transport type=\"TCP/IP\"><address host=\"" + std::string(1003, 'h') +
           "\" port=\"1\"/></transport></machine></vmc>",
       VRNERR_BAD_ARGUMENT},
  };
  for (const Case &c : cases) {
    // Shortened because two of the texts contain hundreds of repeated characters.
    SCOPED_TRACE(c.text.substr(0, 120));
    Env e;
    VmConfig *config = nullptr;
    EXPECT_EQ(e.read(c.text, &config), c.status);
    EXPECT_EQ(config, nullptr);
  }
  // An unknown parameter name ends the read with the lookup's own status.
  Env e;
  VmConfig *config = nullptr;
  int probe = 0;
  // The expected status is asked from the library instead of being written down, so the test holds
  // whatever code the lookup uses.
  const int lookup = VRNgetparamnum(e.handle, "VRN_PARAM_NO_SUCH_THING", &probe);
  // Without this check a lookup that succeeded would make 0 the expected status, and the
  // comparison below would prove nothing.
  ASSERT_NE(lookup, 0);
  // The absolute value is taken because the reader may hand the status on with its sign changed.
  EXPECT_EQ(std::abs(e.read(pre + "<param name=\"VRN_PARAM_NO_SUCH_THING\" value=\"1\"/>" + post, &config)), lookup);
  EXPECT_EQ(config, nullptr);
  // So does a number that names no parameter, with the type query's status.
  int type = 0;
  const int type_lookup = VRNgetparamtype(e.handle, 999, &type);
  ASSERT_NE(type_lookup, 0);
  // A name made of digits is taken as a parameter number, also behind the prefix, so it is the
  // type query that fails here and not the name lookup.
  EXPECT_EQ(std::abs(e.read(pre + "<param name=\"rampup:999\" value=\"1\"/>" + post, &config)), type_lookup);
  EXPECT_EQ(config, nullptr);
  // A host of 1002 characters still fits its item.
  ASSERT_EQ(e.read("<vmc><machine><transport type=\"TCP/IP\"><address host=\"" + std::string(1002, 'h') +
                       "\" port=\"1\"/></transport></machine></vmc>",
                   &config),
            0);
  // The finished item has 1013 characters: 9 for -address=, 1002 for the host and 2 for :1. One
  // more host character is the case rejected in the table above.
  EXPECT_EQ(items_of(config->first).back(), "-address=" + std::string(1002, 'h') + ":1");
  vmc_free_config(e.env, &config);
}

TEST(VmcWriter, ReadWriteReadKeepsTheList) {
  // Set again because gtest can run this test alone, without the one that set it before.
  setenv("VMC_TEST_DIR", "/opt/w", 1);
  Env e;
  // The first machine collects what a writer can get wrong: characters that need escaping in XML,
  // dollars that must be doubled again, flags outside 0 and 1, and parameters of both sets in
  // mixed order. The other two cover a rank and a machine with nothing but its transport.
  const std::string text = doc(
      machine("<transport type=\"TCP/IP\"><cmdline><item value=\"a&amp;&quot;&lt;\"/><item value=\"$(VMC_TEST_DIR)\"/>"
              "<item value=\"$$(VMC_TEST_DIR)\"/></cmdline><address host=\"h\" port=\"12\"/></transport>"
              "<param name=\"rampup:keeps_all_opt\" value=\"5\"/><param name=\"unlikely_winner\" value=\"0\"/>"
              "<param name=\"rampup:from_default\" value=\"3\"/><param name=\"speed\" value=\"1.5\"/>"
              "<param name=\"threads\" value=\"4\"/><param name=\"VRN_PARAM_EPGAP\" value=\"0.25\"/>"
              "<param name=\"rampup:VRN_PARAM_MIPEMPHASIS\" value=\"2\"/><logfile name=\"w.log\"/>"
              "<param name=\"rampup:threads\" value=\"3\"/>"
              "<param name=\"VRN_PARAM_WORKDIR\" value=\"a$$b$$(VMC_TEST_DIR)\"/>") +
      machine("<transport type=\"MPI\"><rank value=\"3\"/><cmdline><item value=\"-x\"/></cmdline></transport>") +
      machine("<transport type=\"local\"/>"));
  VmConfig *first = nullptr;
  ASSERT_EQ(e.read(text, &first), 0);
  // A long value of characters of several bytes each is written whole.
  std::string wide;
  // Each round adds 5 bytes, a character of two and one of three, which makes 2000 bytes in all.
  // Cutting such a value at a fixed byte count could split a character.
  for (int k = 0; k < 400; ++k) wide += "\xC3\xA9\xE2\x82\xAC";   // e-acute, euro sign
  VmConfig *long_value = nullptr;
  ASSERT_EQ(e.read(doc(machine("<transport type=\"process\"><cmdline><item value=\"" + wide +
                               "\"/></cmdline></transport>")),
                   &long_value),
            0);
  ASSERT_EQ(items_of(long_value->first), std::vector<std::string>{wide});
  VmConfig *long_again = nullptr;
  const std::string long_text = e.write(long_value);
  // Read again through the same Env; the messages and the start of the text are shown only if this
  // fails.
  ASSERT_EQ(e.read(long_text, &long_again), 0) << e.error_text() << long_text.substr(0, 300);
  EXPECT_EQ(items_of(long_again->first), std::vector<std::string>{wide});
  vmc_free_config(e.env, &long_value);
  vmc_free_config(e.env, &long_again);
  const std::string out = e.write(first);
  EXPECT_NE(out.find("      <address host=\"h\" port=\"12\"/>\n"), std::string::npos) << out;
  // The document said 5 and the writer puts out 1, as it does for from_default given as 3. The
  // comparisons after the second read are loosened accordingly.
  EXPECT_NE(out.find("    <param name=\"rampup:keeps_all_opt\" value=\"1\"/>\n"), std::string::npos) << out;
  EXPECT_NE(out.find("    <param name=\"rampup:from_default\" value=\"1\"/>\n"), std::string::npos) << out;
  // The ramp-up's thread count stays a ramp-up setting.
  EXPECT_NE(out.find("    <param name=\"rampup:threads\" value=\"3\"/>\n"), std::string::npos) << out;
  // The derived items must not be written as command line items. The address and rank tags already
  // stand for them, and reading both back would give the machine each argument twice.
  EXPECT_EQ(out.find("-address="), std::string::npos) << out;
  EXPECT_EQ(out.find("-remoterank="), std::string::npos) << out;
  // Searching backwards from position 0 can match only at the very start, so this tests that the
  // text begins with the declaration and the root tag.
  EXPECT_EQ(out.rfind("<?xml version='1.0' encoding='UTF-8' standalone='yes'?>\n<vmc>\n", 0), 0u) << out;

  VmConfig *second = nullptr;
  ASSERT_EQ(e.read(out, &second), 0) << out;
  // Equal counts are needed before the paired walk below, which stops at the end of the first list
  // and would not notice extra machines in the second.
  ASSERT_EQ(second->count, first->count);
  for (const VmMachine *a = first->first, *b = second->first; a; a = a->next, b = b->next) {
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->transport, b->transport);
    EXPECT_EQ(items_of(a), items_of(b));
    EXPECT_EQ(a->speed, b->speed);
    EXPECT_EQ(a->rank, b->rank);
    EXPECT_EQ(a->port, b->port);
    // Compared as true or false, since 3 was written as 1.
    EXPECT_EQ(a->from_default != 0, b->from_default != 0);
    EXPECT_EQ(a->unlikely_winner, b->unlikely_winner);
    // Only set against unset is compared: 5 came back as 1, but the 2 of a machine that never
    // named the flag must still be 2.
    EXPECT_EQ(a->keeps_all_opt == 2, b->keeps_all_opt == 2);
    // This compares how many parameters each set has; selected values are checked after the loop.
    EXPECT_EQ(prm_set_count(a->worker_params), prm_set_count(b->worker_params));
    EXPECT_EQ(prm_set_count(a->rampup_params), prm_set_count(b->rampup_params));
  }
  // The reference that was expanded on the first read is now plain text, while the one escaped
  // with $$ is still literal. Had the writer put out a single $, this read would have turned it
  // into /opt/w.
  EXPECT_EQ(items_of(second->first),
            (std::vector<std::string>{"a&\"<", "/opt/w", "$(VMC_TEST_DIR)", "-address=h:12"}));
  ASSERT_NE(second->first->worker_params, nullptr);
  EXPECT_EQ(second->first->worker_params->doubles.values[0], 0.25);
  ASSERT_EQ(second->first->worker_params->strings.count, 1);
  // The document held a$$b$$(VMC_TEST_DIR); each pair stands for one dollar, and the value has to
  // survive the writing in that form.
  EXPECT_STREQ(second->first->worker_params->strings.texts[0], "a$b$(VMC_TEST_DIR)");
  ASSERT_NE(second->first->rampup_params, nullptr);
  EXPECT_EQ(second->first->rampup_params->ints.values[0], 2);
  // The second writing is the first one.
  EXPECT_EQ(e.write(second), out);
  vmc_free_config(e.env, &first);
  vmc_free_config(e.env, &second);
}

TEST(VmcOperations, InstalledConfigurationKeptWhenAReadFails) {
  // Declared before the environment and therefore destroyed after it, so the directory outlasts
  // everything that reads from it.
  vtest::TempDir dir;
  Env e;
  const std::string good = doc(machine("<transport type=\"local\"/>") + machine("<transport type=\"local\"/>"));
  ASSERT_EQ(VRNScopyvmconfig(e.handle, good.c_str()), 0);
  int has = 0;
  ASSERT_EQ(VRNEhasvmconfig(e.handle, &has), 0);
  EXPECT_EQ(has, 1);
  // Kept to compare the address after each failing call: the environment must still point to this
  // very object, not to a rebuilt equal one.
  const VmConfig *installed = e.env->vm_config;
  ASSERT_NE(installed, nullptr);
  EXPECT_EQ(installed->count, 2);

  const std::string bad_file = dir.file("bad.vmc");
  FILE *f = std::fopen(bad_file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("<vmc>\n<item value=\"x\"/>\n</vmc>\n", f);
  // The file has to be closed before the library opens it, or the text could still sit in the
  // stream's buffer.
  std::fclose(f);
  struct Failure {
    const char *what;
    std::function<int()> call;
    int status;
  };
  // Text that starts with mpi( is handled as a list and fails as a bad argument when the bracket
  // is never closed. With a blank or more letters after mpi it is parsed as XML, so the status
  // differs. The calls are stored as lambdas and run in the loop below, one after the other
  // against the same installed configuration.
  const Failure failures[] = {
      {"grammar error", [&] { return VRNScopyvmconfig(e.handle, "<vmc><item value=\"x\"/></vmc>"); },
       VRNERR_XMLPARSE},
      {"malformed XML", [&] { return VRNScopyvmconfig(e.handle, "<vmc>"); }, VRNERR_XMLPARSE},
      {"null text", [&] { return VRNScopyvmconfig(e.handle, nullptr); }, VRNERR_NULL_POINTER},
      {"unterminated mpi list", [&] { return VRNScopyvmconfig(e.handle, "mpi("); }, VRNERR_BAD_ARGUMENT},
      {"mpi followed by a blank is XML", [&] { return VRNScopyvmconfig(e.handle, "mpi x"); }, VRNERR_XMLPARSE},
      {"mpich is XML", [&] { return VRNScopyvmconfig(e.handle, "mpich"); }, VRNERR_XMLPARSE},
      {"empty file name", [&] { return VRNSreadcopyvmconfig(e.handle, ""); }, VRNERR_BAD_ARGUMENT},
      {"null file name", [&] { return VRNSreadcopyvmconfig(e.handle, nullptr); }, VRNERR_NULL_POINTER},
      {"missing file", [&] { return VRNSreadcopyvmconfig(e.handle, dir.file("none.vmc").c_str()); }, 1423},
      {"bad file", [&] { return VRNSreadcopyvmconfig(e.handle, bad_file.c_str()); }, VRNERR_XMLPARSE},
  };
  for (const Failure &fl : failures) {
    SCOPED_TRACE(fl.what);
    e.errors.clear();
    EXPECT_EQ(fl.call(), fl.status);
    EXPECT_EQ(e.env->vm_config, installed);
    // Each failure through the public calls must also print something, including those that never
    // reach the parser, such as a null text.
    EXPECT_FALSE(e.errors.empty());
  }
  // The grammar message is printed once, with its line.
  e.errors.clear();
  EXPECT_EQ(VRNSreadcopyvmconfig(e.handle, bad_file.c_str()), VRNERR_XMLPARSE);
  EXPECT_EQ(e.error_text(), "VIRNO Error  1425: XML parsing error at line 2: unexpected <item> tag.\n");

  // A good file replaces it; delete leaves none, twice.
  const std::string good_file = dir.file("good.vmc");
  f = std::fopen(good_file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("<vmc><machine><transport type=\"process\"><cmdline><item value=\"w\"/></cmdline></transport>"
             "</machine></vmc>",
             f);
  std::fclose(f);
  ASSERT_EQ(VRNSreadcopyvmconfig(e.handle, good_file.c_str()), 0);
  ASSERT_NE(e.env->vm_config, nullptr);
  // The content is checked and not the address, since a new configuration may be placed where the
  // old one was.
  EXPECT_EQ(items_of(e.env->vm_config->first), std::vector<std::string>{"w"});
  EXPECT_EQ(VRNSdelvmconfig(e.handle), 0);
  EXPECT_EQ(e.env->vm_config, nullptr);
  // Deleting when nothing is installed is a success, so callers need not ask first.
  EXPECT_EQ(VRNSdelvmconfig(e.handle), 0);
  ASSERT_EQ(VRNEhasvmconfig(e.handle, &has), 0);
  EXPECT_EQ(has, 0);
  // Closing the environment frees an installed one (the leak check sees it).
  ASSERT_EQ(VRNScopyvmconfig(e.handle, good.c_str()), 0);
}

}  // namespace
