/*
 * Answers the calls that print a text or create a starting configuration instead of running an
 * evaluation. Explain matches the single argument, writes a fixed text to the given stream or
 * hands over to Write_initial_config, and flushes the stream. Its return value says only whether
 * the call was recognised; success or failure is told by the failure string. The configuration
 * text stands outside the unnamed namespace because usage.h declares it for other code.
 */
#include "run/usage.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/text.h"

namespace qen {

// No "[" may stand outside the fields: it would start one.
const char kInitialConfig[] =
    "# qen.cfg: ustawienia programu qen. Licza sie tylko pola w nawiasach\n"
    "# kwadratowych, po kolejnosci (1-22); tekst miedzy nimi jest pomijany.\n"
    "# Przelacznik: plus wlacza, kazdy inny znak wylacza. Liczba: cyfry.\n"
    "\n"
    "# algorytmy\n"
    " 1 QEN1 [+]   2 QEN2 [+]   3 QEN3 [+]   4 QEN4 [+]\n"
    "# funkcje podobienstwa\n"
    " 5 standardowa [+]   6 NN [-]\n"
    "# QEN3 i QEN4: poziomy ufnosci w procentach\n"
    "# (55, 60, 67, 70, 75, 80, 85, 90, 95, 97 lub 99)\n"
    " 7 akceptacja [90]   8 usuwanie [75]\n"
    "# liczba sasiadow glosujacych w klasyfikacji\n"
    " 9 sasiedzi [1]\n"
    "# statystyki wartosci: 0 brak, 1 zbierane w trakcie uczenia,\n"
    "# 2 zbierane przed uczeniem (wylaczone: tryb liczy sie jako 0)\n"
    "10 statystyki [-]   11 tryb [0]\n"
    "# brakujace wartosci: 0 bez zmian, 1 uzupelniane w CD po uczeniu,\n"
    "# 2 uzupelniane w zbiorze uczacym przed uczeniem (wylaczone: tryb 0)\n"
    "12 brakujace [-]   13 tryb [0]\n"
    "# metody testowania\n"
    "14 podzialy losowe [-]   15 liczba [10]   16 procent uczacych [70]\n"
    "17 cross validation [+]   18 foldy [10]\n"
    "19 leaving one out [-]\n"
    "# plik wynikowy i konsola\n"
    "20 wykaz atrybutow [+]\n"
    "21 szczegoly podzialow [+]\n"
    "22 raport na konsoli [+]\n";

namespace {

constexpr char kVersion[] = "qen 2.0 (beta)\n";

// The list of fields repeats the numbers, ranges and modes that kInitialConfig explains in its own
// comments, so a change to a field has to be made in both texts. Neighbouring literals are joined
// by the compiler; a line of output ends only where "\n" stands, which is why some lines are split
// over two literals.
constexpr char kHelp[] =
    "qen - ocena algorytmow uczenia z przykladow QEN1, QEN2, QEN3 i QEN4\n"
    "\n"
    "Wywolanie : qen <plik danych> <plik wynikowy>\n"
    "            qen --help | -h    ten opis\n"
    "            qen --version      wersja programu\n"
    "            qen --init         zapisuje opisany plik qen.cfg w katalogu\n"
    "                               roboczym (istniejacego nie nadpisuje)\n"
    "\n"
    "Program czyta plik danych, uczy wlaczone algorytmy z wlaczonymi\n"
    "funkcjami podobienstwa, sprawdza je wlaczonymi metodami testowania i\n"
    "zapisuje plik wynikowy. Ustawienia czyta z pliku qen.cfg w katalogu\n"
    "roboczym: 22 pola w nawiasach kwadratowych, rozpoznawane tylko po\n"
    "kolejnosci; tekst miedzy polami jest pomijany. Przelacznik: + wlacza,\n"
    "kazdy inny znak wylacza. Liczba: cyfry (liczba 16-bitowa).\n"
    "\n"
    "Pola qen.cfg:\n"
    "   1  +/-  algorytm QEN1\n"
    "   2  +/-  algorytm QEN2\n"
    "   3  +/-  algorytm QEN3\n"
    "   4  +/-  algorytm QEN4\n"
    "   5  +/-  standardowa funkcja podobienstwa\n"
    "   6  +/-  funkcja podobienstwa NN\n"
    "   7  n    poziom ufnosci akceptacji QEN3 i QEN4: 55, 60, 67, 70, 75, "
    "80,\n"
    "           85, 90, 95, 97 lub 99\n"
    "   8  n    poziom ufnosci usuwania QEN3 i QEN4: te same poziomy\n"
    "   9  n    liczba sasiadow glosujacych w klasyfikacji (co najmniej 1)\n"
    "  10  +/-  statystyki wartosci; wylaczone: pole 11 liczy sie jako 0\n"
    "  11  n    tryb statystyk: 0 brak, 1 zbierane w trakcie uczenia,\n"
    "           2 zbierane przed uczeniem\n"
    "  12  +/-  brakujace wartosci; wylaczone: pole 13 liczy sie jako 0\n"
    "  13  n    tryb brakujacych wartosci: 0 bez zmian, 1 uzupelniane w CD\n"
    "           po uczeniu, 2 w zbiorze uczacym przed uczeniem\n"
    "  14  +/-  test: powtarzane podzialy losowe\n"
    "  15  n    liczba podzialow losowych (co najmniej 1)\n"
    "  16  n    procent przypadkow uczacych podzialu losowego (0-100)\n"
    "  17  +/-  test: k-fold cross validation (kolejne foldy w porzadku "
    "pliku)\n"
    "  18  n    liczba foldow k (co najmniej 1)\n"
    "  19  +/-  test: leaving one out\n"
    "  20  +/-  wykaz atrybutow w pliku wynikowym\n"
    "  21  +/-  szczegoly kazdego podzialu w pliku wynikowym (+ zapisuje)\n"
    "  22  +/-  raport postepu na konsoli\n"
    "\n"
    "Zmienne srodowiska:\n"
    "  QEN_THREADS=n      liczba watkow (domyslnie wszystkie rdzenie); plik\n"
    "                     wynikowy jest ten sam przy kazdej liczbie watkow\n"
    "  QEN_COUNT_PAIRS=1  na koncu podaje na standardowym wyjsciu bledow\n"
    "                     liczbe policzonych podobienstw par przykladow\n"
    "\n"
    "Podrecznik: man qen (oraz qen-convert, qen-report, qen-batch).\n";

// Writes the labelled qen.cfg, never over an existing file or link.
bool Write_initial_config(std::string* failure) {
  // O_CREAT with O_EXCL makes the check and the creation one step: open fails with EEXIST when the
  // name is taken, even by a dangling symbolic link, so no file can slip in between. The mode 0666
  // is still reduced by the umask.
  const int fd =
      ::open("qen.cfg", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    *failure = errno == EEXIST
                   ? "qen.cfg: plik juz istnieje w katalogu roboczym; --init "
                     "go nie nadpisuje"
                   : "qen.cfg: nie mozna utworzyc pliku (" +
                         System_reason(errno) + ")";
    return false;
  }
  // The view ends before the terminating null character, which therefore does not reach the file.
  const std::string_view text(kInitialConfig);
  std::size_t written = 0;
  while (written < text.size()) {
    // write may take only part of the text, so each pass goes on from the bytes already written
    // until all are out.
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      // A signal that arrives before anything is written is no failure; the same piece is tried
      // again. For other errors the message is built before close and unlink, which could change
      // errno, and the partial file is removed because O_EXCL would make the next --init refuse
      // it.
      if (errno == EINTR) continue;
      *failure =
          "qen.cfg: nie mozna zapisac pliku (" + System_reason(errno) + ")";
      ::close(fd);
      ::unlink("qen.cfg");
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so success is not claimed before it.
  // The descriptor is not closed a second time on failure; only the file is removed.
  if (::close(fd) != 0) {
    *failure =
        "qen.cfg: nie mozna zapisac pliku (" + System_reason(errno) + ")";
    ::unlink("qen.cfg");
    return false;
  }
  return true;
}

}  // namespace

bool Explain(const std::vector<std::string>& arguments, std::FILE* out,
             std::string* failure) {
  // Cleared before any test, so that a message left from an earlier call is not taken for a
  // failure of this one.
  failure->clear();
  // Exactly one argument is required: "--help" with a second word is not recognised here and is
  // left to the caller.
  if (arguments.size() != 1) return false;
  const std::string& word = arguments[0];
  if (word == "--help" || word == "-h") {
    std::fputs(kHelp, out);
  } else if (word == "--version") {
    std::fputs(kVersion, out);
  } else if (word == "--init") {
    // A failed --init prints nothing to out but still ends in true, since the call was recognised.
    // The caller must look at *failure to tell it from success.
    if (Write_initial_config(failure)) {
      std::fputs("Zapisano qen.cfg w katalogu roboczym.\n", out);
    }
  } else {
    return false;
  }
  std::fflush(out);
  return true;
}

}  // namespace qen
