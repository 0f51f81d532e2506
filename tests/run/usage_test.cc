// The calls that explain the program: --help, --version and --init.
#include "run/usage.h"

#include <string>

#include "core/config.h"
#include "core/scanner.h"
#include "run_util.h"

namespace {

using namespace qen_test;
using UsageTest = Run_fixture;

qen::Cfg Read(const std::string& text) {
  qen::Scanner is("qen.cfg", text);
  qen::Cfg cfg;
  qen::Read_config(is, cfg);
  return cfg;
}

// The labelled file reads exactly as the plain listing of the same
// settings: all four learners, the standard similarity, levels 90 and 75,
// one neighbour, 10-fold cross validation, listing, details and console.
TEST(InitialConfigTest, ReadsAsThePlainListingOfTheSameSettings) {
  const std::string plain =
      "learners      Qen1 [+]  Qen2 [+]  Qen3 [+]  Qen4 [+]\n"
      "similarity    standard [+]  NN [-]\n"
      "Qen3/Qen4     acceptance [90]  dropping [75]\n"
      "neighbours    [1]\n"
      "statistics    [-] mode [0]\n"
      "missing       [-] mode [0]\n"
      "random splits [-] count [10] training percent [70]\n"
      "cross valid.  [+] folds [10]\n"
      "leave one out [-]\n"
      "listing       [+]\n"
      "details       [+]\n"
      "console       [+]\n";
  const qen::Cfg labelled = Read(qen::kInitialConfig);
  EXPECT_EQ(labelled.fields_found, qen::kConfigFields);
  EXPECT_EQ(labelled.slot, Read(plain).slot);
  // The bundled example is that file.
  EXPECT_EQ(Read_file(fs::path(QEN_SOURCE_DIR) / "examples" / "qen.cfg"),
            qen::kInitialConfig);
}

TEST_F(UsageTest, InitWritesTheLabelledFileOnceAndNeverOverwrites) {
  Outcome outcome = Qen("--init");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "Zapisano qen.cfg w katalogu roboczym.\n");
  EXPECT_EQ(Get("qen.cfg"), qen::kInitialConfig);
  Put("qen.cfg", "mine\n");
  outcome = Qen("--init");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out,
            "BLAD - qen.cfg: plik juz istnieje w katalogu roboczym; --init go "
            "nie nadpisuje\n" +
                kBanner + "PROGRAM zatrzymany!\n");
  EXPECT_EQ(Get("qen.cfg"), "mine\n");
}

TEST_F(UsageTest, HelpAndVersionExplainAndOtherCallsAreUnchanged) {
  for (const char* call : {"--help", "-h"}) {
    SCOPED_TRACE(call);
    const Outcome outcome = Qen(call);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_NE(outcome.out.find("Wywolanie : qen <plik danych> <plik "
                               "wynikowy>\n"),
              std::string::npos);
    // One line per field, in order.
    std::size_t at = 0;
    for (int field = 1; field <= qen::kConfigFields; ++field) {
      const std::string number =
          (field < 10 ? "   " : "  ") + std::to_string(field) + "  ";
      at = outcome.out.find("\n" + number, at);
      ASSERT_NE(at, std::string::npos) << field;
    }
    EXPECT_NE(outcome.out.find("QEN_THREADS"), std::string::npos);
    EXPECT_NE(outcome.out.find("man qen"), std::string::npos);
  }
  const Outcome version = Qen("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "qen 2.0 (beta)\n");
  // Anything else on its own is still a wrong call.
  const Outcome other = Qen("--helpme");
  EXPECT_EQ(other.status, 1);
  EXPECT_EQ(other.out.rfind("BLAD - Zle wywolanie!\n", 0), 0u);
  EXPECT_FALSE(Exists("qen.cfg"));
}

}  // namespace
