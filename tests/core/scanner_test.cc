/*
 * Drives a Scanner over short texts and checks what it reads, where it stops and which line it
 * reports. A Scanner keeps one place in its text, which the calls move forward: get_firstchar
 * skips to a token, get_value or get_stringto takes it and leaves the delimiter unread. The tests
 * therefore often peek after a read, to see what the next call will meet. The last one covers
 * views, copies and moves, where the text is shared or owned but the place is separate.
 */
#include "core/scanner.h"

#include <gtest/gtest.h>

#include <string>

namespace qen {
namespace {

// Skips like every reader does before a token and returns the token read
// with get_value.
std::string Next_token(Scanner& is) {
  // The skip has to come first: the read before it left its delimiter in place, and get_value
  // would stop there again.
  is.get_firstchar();
  return is.get_value();
}

TEST(ScannerTest, GetFirstcharSkipsWhiteSpaceAndComments) {
  struct Case {
    const char* name;
    std::string text;
    std::string token;  // what get_value reads afterwards
  };
  // A marker opens a comment only where a token could start; get_value doesn't stop at one, so
  // "x#y" stays whole.
  const Case cases[] = {
      {"blanks", " \t\r\n  abc", "abc"},
      {"comment line with !", "! note\nabc", "abc"},
      {"comment line with |", "| note\nabc", "abc"},
      {"comment line with #", "# note\nabc", "abc"},
      {"comment after white space", "   # note, with words\nabc", "abc"},
      {"several comment lines", "!a\n|b\n\n#c\r\n  abc", "abc"},
      {"marker inside a token", "ab!cd", "ab!cd"},
      {"marker right after a token", "x#y z", "x#y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scanner is("f", c.text);
    EXPECT_EQ(Next_token(is), c.token);
  }
}

TEST(ScannerTest, CommentAfterWhiteSpaceInMidLineIsSkipped) {
  Scanner is("f", "red ! the rest, with commas\ngreen");
  EXPECT_EQ(Next_token(is), "red");
  EXPECT_EQ(Next_token(is), "green");
}

TEST(ScannerTest, CommentLongerThan254CharactersIsSkippedWhole) {
  // If the skip stopped at 254 characters, the remaining x's would come back as the token.
  Scanner is("f", "!" + std::string(300, 'x') + "\nabc");
  EXPECT_EQ(Next_token(is), "abc");
}

TEST(ScannerTest, GetLineSkipsAWholeLineWhateverItsLength) {
  Scanner is("f", std::string(1000, 'y') + "\nnext");
  is.get_line();
  // No get_firstchar is needed, since get_line has also taken the line feed and stands at the "n".
  EXPECT_EQ(is.get_value(), "next");
  EXPECT_EQ(is.line(), 2);
  is.get_line();  // no line feed: up to the end
  EXPECT_EQ(is.peek(), kEnd);
}

TEST(ScannerTest, GetValueStopsAtItsDelimitersWithoutConsumingThem) {
  struct Case {
    const char* name;
    std::string text;
    std::string value;
    int next;  // the character left to be read
  };
  const Case cases[] = {
      {"comma", "ab,c", "ab", ','},
      {"bracket", "ab]", "ab", ']'},
      {"space", "ab c", "ab", ' '},
      {"tab", "ab\tc", "ab", '\t'},
      {"line feed", "ab\nc", "ab", '\n'},
      {"carriage return", "ab\r\n", "ab", '\r'},
      {"empty before a comma", ",x", "", ','},
      {"colon and parenthesis belong to it", "a:b)c,", "a:b)c", ','},
      {"end of the text ends it", "abc", "abc", kEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scanner is("f", c.text);
    EXPECT_EQ(is.get_value(), c.value);
    EXPECT_EQ(is.peek(), c.next);
  }
}

TEST(ScannerTest, GetStringtoStopsAtStopOrLineBreakOrTab) {
  struct Case {
    const char* name;
    std::string text;
    char stop;
    std::string token;
    int next;
  };
  // Unlike get_value, blanks, commas and brackets are kept unless they are the stop. A line break
  // ends the token too, so a missing colon can't draw in the next line; the caller has to peek to
  // learn which of the two ended it.
  const Case cases[] = {
      {"space before the colon stays", "color : x", ':', "color ", ':'},
      {"no colon on the line", "color x\nnext:", ':', "color x", '\n'},
      {"carriage return", "ab\r\n:", ':', "ab", '\r'},
      {"tab", "ab\t:", ':', "ab", '\t'},
      {"space as stop", "kind rest", ' ', "kind", ' '},
      {"commas and brackets belong to it", "a,b]c)", ')', "a,b]c", ')'},
      {"empty in front of the stop", "]x", ']', "", ']'},
      {"end of the text ends it", "tail", ':', "tail", kEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scanner is("f", c.text);
    EXPECT_EQ(is.get_stringto(c.stop), c.token);
    EXPECT_EQ(is.peek(), c.next);
  }
}

TEST(ScannerTest, GetStringtoTakesAtMostItsLimit) {
  Scanner is("f", "abcdefgh]");
  // What exceeds the limit is not dropped: the "f" is still there for the next read.
  EXPECT_EQ(is.get_stringto(']', 5), "abcde");
  EXPECT_EQ(is.peek(), 'f');
}

TEST(ScannerTest, GetLongStringtoTakesAtMost254Characters) {
  Scanner is("f", std::string(300, 'w') + " x");
  EXPECT_EQ(is.get_long_stringto(' '), std::string(254, 'w'));
  // The second call goes on where the limit cut the first: 300 - 254 = 46.
  EXPECT_EQ(is.get_long_stringto(' '), std::string(46, 'w'));
}

TEST(ScannerTest, GotoCharConsumesUpToAndIncludingTheCharacter) {
  Scanner is("f", "free text\nmore [+]");
  EXPECT_TRUE(is.goto_char('['));
  EXPECT_EQ(is.peek(), '+');
  EXPECT_EQ(is.line(), 2);
}

TEST(ScannerTest, GotoCharWithoutTheCharacterConsumesEverything) {
  Scanner is("f", "no bracket here\nnor here");
  // A failed search uses up the text, so reading on takes a rewind or a Seek first.
  EXPECT_FALSE(is.goto_char('['));
  EXPECT_EQ(is.peek(), kEnd);
  EXPECT_TRUE(is.at_end());
}

TEST(ScannerTest, ByteFFIsAnOrdinaryCharacter) {
  // In a signed char this byte is -1, which is easily taken for an end mark; peek has to give it
  // as 255.
  const std::string ff(1, '\xFF');
  {
    Scanner is("f", ff + "a" + ff + " b");
    EXPECT_EQ(is.peek(), 0xFF);
    EXPECT_EQ(Next_token(is), ff + "a" + ff);
    EXPECT_EQ(Next_token(is), "b");
  }
  {
    Scanner is("f", "x" + ff + "y:z");
    EXPECT_EQ(is.get_stringto(':'), "x" + ff + "y");
  }
  {
    Scanner is("f", "! comment " + ff + " more\nv");
    EXPECT_EQ(Next_token(is), "v");
  }
  {
    Scanner is("f", "a" + ff + "b[c");
    EXPECT_TRUE(is.goto_char('['));
    EXPECT_EQ(is.peek(), 'c');
  }
}

TEST(ScannerTest, PeekAndGetAtTheEnd) {
  Scanner is("f", "a");
  EXPECT_EQ(is.peek(), 'a');
  EXPECT_EQ(is.peek(), 'a');  // peek does not move
  EXPECT_EQ(is.get(), 'a');
  EXPECT_EQ(is.peek(), kEnd);
  EXPECT_EQ(is.get(), kEnd);
  is.get_firstchar();
  is.get_line();
  // An empty value doesn't by itself mean the end, as a comma in front gives one too; peek tells
  // them apart.
  EXPECT_EQ(is.get_value(), "");
  EXPECT_EQ(is.peek(), kEnd);
}

TEST(ScannerTest, CountsLinesAndRewinds) {
  Scanner is("f", "a\n\n! c\nb\nc");
  EXPECT_EQ(is.line(), 1);
  EXPECT_EQ(Next_token(is), "a");
  EXPECT_EQ(is.line(), 1);
  // The skip passes three line feeds, those after "a", of the empty line and of the comment, so 1
  // + 3 = 4.
  EXPECT_EQ(Next_token(is), "b");
  EXPECT_EQ(is.line(), 4);
  is.get();  // the line feed
  EXPECT_EQ(is.line(), 5);
  is.rewind();
  EXPECT_EQ(is.line(), 1);
  EXPECT_EQ(is.get_value(), "a");
}

TEST(ScannerTest, LastLineIsTheLineOfTheLastCharacter) {
  struct Case {
    std::string text;
    int last_line;
  };
  // A line feed belongs to the line it ends, so a final one opens no new line: "a\nb\n" has 2, not
  // 3.
  const Case cases[] = {
      {"", 1}, {"a", 1}, {"a\n", 1}, {"a\nb", 2}, {"a\nb\n", 2}, {"\n\n", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    EXPECT_EQ(Scanner("f", c.text).last_line(), c.last_line);
  }
}

TEST(ScannerTest, ViewsAndCopiesReadTheSameTextWhereTheyStand) {
  Scanner is("f", "a b\n! note\nc d\n");
  // Offset 4 is the "!", after the four bytes of "a b\n"; the count goes on from the 2 passed in.
  Scanner view = is.View(4, 2);  // at the comment line
  Scanner copy = view;           // a copy of a view is a view
  Scanner moved = std::move(copy);
  for (Scanner* s : {&view, &moved}) {
    EXPECT_EQ(Next_token(*s), "c");
    EXPECT_EQ(s->line(), 3);
    // The same address shows that a view holds no text of its own, so the owner must outlive it.
    EXPECT_EQ(&s->text(), &is.text());
  }
  EXPECT_EQ(Next_token(is), "a");  // the owner's place is its own
  Scanner owner_copy = is;         // a copy of an owner owns a copy
  EXPECT_NE(&owner_copy.text(), &is.text());
  // The copy takes over the place as well: "a" was already read from the owner.
  EXPECT_EQ(Next_token(owner_copy), "b");
  // The "c" is at 4 + 7 = 11, behind "a b\n" and "! note\n".
  owner_copy.Seek(11, 3);
  EXPECT_EQ(Next_token(owner_copy), "c");
  EXPECT_EQ(owner_copy.line(), 3);
  // A short std::string usually keeps its characters inside the object, so a move changes their
  // address and a pointer to the old ones would dangle.
  Scanner small("g", "x");  // a moved short text is read where it went
  Scanner taken = std::move(small);
  EXPECT_EQ(Next_token(taken), "x");
}

}  // namespace
}  // namespace qen
