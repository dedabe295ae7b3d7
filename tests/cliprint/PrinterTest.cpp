// SPDX-License-Identifier: Apache-2.0
#include <Zet/Exception.h>
#include <Zet/String.h>
#include <cliprint/Printer.h>
#include <support/Captured.h>
#include <support/LogCapture.h>
#include <support/Process.h>
#include <support/Wait.h>

#include <gtest/gtest.h>

#include <csignal>
#include <limits>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <unistd.h>

namespace cliprint {
namespace {

using Testing::Captured;

// Drives the printer against captured files, small pipes and child processes, comparing the bytes
// that arrive with what was printed. The first tests check content: one sequence of calls gives
// text or JSON, depending on the printer's configuration. The later ones check what happens when
// output fails, stalls or is interrupted. For those, a child prints into a pipe while the parent
// reads from it, sends a signal or closes the read end, and the child's exit status carries its
// result back.
struct Pipe {
  static constexpr int capacity = 4096;

  Pipe() {
    int ends[2];
    Orvo::checked("pipe", "", [&] { return pipe(ends); });
    in.reset(ends[0]);
    out.reset(ends[1]);
    // A small buffer fills after a few hundred lines, so the writer soon meets short writes and
    // has to wait for the reader.
    fcntl(out.get(), F_SETPIPE_SZ, capacity);
  }

  // FIONREAD reports the bytes written but not yet read.
  bool full() const {
    int waiting = 0;
    ioctl(in.get(), FIONREAD, &waiting);
    return waiting >= capacity;
  }

  Orvo::Fd in, out;
};

// Without SA_RESTART in the flags, a handled signal makes a blocked write return early.
void handle(int signal, void (*handler)(int), int flags) {
  struct sigaction action{};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigaction(signal, &action, nullptr);
}

void printPort(Printer& printer) {
  printer.start();
  // Column headings exist only in the text format; the JSON expected below has no trace of them.
  printer.addFrills("%-6s|%5s\n", "Port", Zet::String("Load"));
  printer.startDict("ports");
  StringAttrInfo port("port", "a\"\n");
  printer.startDictEntry(port);
  // Text follows the format while JSON keeps the value: %g rounds 1798287947.25 to 1.79829e+09,
  // and %-11u pads the ten digits of 4000000000 with one space before the literal one.
  printer.addAttributes("%s %-11u %g\n", port, IntAttrInfo("count", 4'000'000'000),
                        FloatAttrInfo("since", 1798287947.25));
  // Everything in this submodel reaches the JSON alone. JSON has no infinity or NaN, so both
  // become null, and the NUL byte must come out escaped instead of ending the text.
  printer.startSubmodel("odd");
  printer.addAttributesJson(FloatAttrInfo("inf", std::numeric_limits<double>::infinity()),
                            FloatAttrInfo("nan", std::numeric_limits<double>::quiet_NaN()),
                            StringAttrInfo("text", Zet::String(std::string_view("\\\0", 2))));
  printer.endSubmodel();
  printer.endDictEntry();
  printer.endDict();
  printer.end();
}

void printLines(int fd, int count) {
  Printer printer({fd, text});
  printer.start();
  for (int line = 0; line < count; ++line)
    printer.addFrills("line %d\n", line);
  printer.end();
}

TEST(Printer, OnePassGivesEitherFormat) {
  Captured asText, asJson;
  Printer textPrinter({asText.fd(), text}), jsonPrinter({asJson.fd(), json});
  printPort(textPrinter);
  printPort(jsonPrinter);
  EXPECT_EQ(asText.text(), "Port  | Load\na\"\n 4000000000  1.79829e+09\n");
  EXPECT_EQ(asJson.json(), R"({"ports":{"a\"\n":{"count":4000000000,"since":1798287947.25,)"
                           R"("odd":{"inf":null,"nan":null,"text":"\\\u0000"}}}})");
}

TEST(Printer, FormatsTextAsPrintfDoes) {
  struct Case {
    char const* format;
    std::string_view first, second;
  };
  // fmt::sprintf is the yardstick. The accented letter is two bytes but one character, so padding
  // it to a width of 6 by bytes would add 4 spaces where 5 are due.
  for (auto const& [format, first, second] : std::initializer_list<Case>{
           {"%-8s|%8s|\n", "ab", "cd"},
           {"%2s%-1s%%", "long", "er"},
           {"%s %-40s.", "", "x"},
           {"%-6s|%6s", "\u00e9", "\u65e5\u672c"},
           {"%-14s|%14s|", "\u00e9abcdefgh", "\u65e5\u672cabcdefgh"},
           {"%.1s %s", "cut", "whole"},
           {"100%% %-3s%s", "a", "b"},
       }) {
    Captured out;
    {
      Printer printer({out.fd(), text});
      printer.start();
      printer.addFrills(format, first, second);
      printer.end();
    }
    EXPECT_EQ(out.text(), fmt::sprintf(format, first, second)) << format;
  }
}

TEST(Printer, JsonIsValidUtf8WhateverTheBytes) {
  std::string const bad = "\xEF\xBF\xBD";
  // One replacement stands for the longest start that could still have become a character. E2 82
  // begins a valid three-byte sequence and gives one, but C0 can never begin any, so C0 AF gives
  // two.
  std::pair<std::string, std::string> const cases[] = {
      {"\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", ""}, // kept as they are
      {"\x80|\xBF|\xC0\xAF|\xF5\x80", bad + "|" + bad + "|" + bad + bad + "|" + bad + bad},
      {"\xE2\x82x|\xF0\x9F\x98", bad + "x|" + bad},  // cut short: one for the whole start
      {"\xE0\x9F\x80|\xED\xA0\x80|\xF4\x90\x80\x80", // overlong, surrogate, above U+10FFFF
       bad + bad + bad + "|" + bad + bad + bad + "|" + bad + bad + bad + bad},
  };
  for (auto const& [bytes, expected] : cases) {
    Captured out;
    Printer printer({out.fd(), json});
    printer.start();
    // The same bytes serve as key and as value, since both must be escaped.
    printer.startDict(bytes);
    printer.addAttributesJson(StringAttrInfo("text", Zet::String(bytes)));
    printer.endDict();
    printer.end();
    std::string const text = expected.empty() ? bytes : expected;
    EXPECT_EQ(out.json(), R"({")" + text + R"(":{"text":")" + text + R"("}})");
  }
}

TEST(Printer, StringHolderCopiesAllButConstantText) {
  for (std::size_t const length : {99, 100, 101, 5000}) {
    std::string source(length, 'x');
    // The holder starts with a longer text, so a leftover of the old value would show up.
    StringAttrInfo holder("name", Zet::String(std::string(200, 'o')));
    // On a string that isn't const, data() gives a pointer to mutable characters and c_str() one
    // to constant characters. That difference in type alone decides whether the holder copies.
    holder.setValue(source.data());
    // Overwrites the characters that the holder was given; had it kept the pointer, it would now
    // show y instead of x.
    source.assign(length, 'y');
    EXPECT_EQ(std::get<std::string_view>(holder.getArg()), std::string(length, 'x'));
    holder.setValue(source.c_str());
    // Equal addresses prove that constant text was not copied, so its owner must keep it alive as
    // long as the holder uses it.
    EXPECT_EQ(std::get<std::string_view>(holder.getArg()).data(), source.c_str());
  }
}

TEST(Printer, MistakesAndFailedWritesReachTheCaller) {
  PrinterConfig config;
  for (std::uint32_t const format : {0, 3})
    EXPECT_THROW(initPrinterConfig(config, 1, format), Zet::RangeException);

  Pipe const pipe;
  Orvo::Fd const fullDisk(open("/dev/full", O_WRONLY));
  // Three ways for a write to fail: no descriptor at all, the read end of a pipe, and a device
  // that always reports a full disk.
  for (int const fd : {-1, pipe.in.get(), fullDisk.get()})
    EXPECT_THROW(printLines(fd, 1), Orvo::SystemException) << fd;

  Testing::LogCapture const log;
  Printer unbalanced({pipe.out.get(), json});
  unbalanced.start();
  EXPECT_THROW(unbalanced.endDict(), Orvo::AssertException);
  EXPECT_THROW(Printer({pipe.out.get(), text}).addFrills("%d", "text"), fmt::format_error);
}

TEST(Printer, LosesNothingToShortWritesOrSignals) {
  constexpr int lines = 50'000;
  std::string expected;
  for (int line = 0; line < lines; ++line)
    expected += fmt::format("line {}\n", line);

  // With flags of 0 a full pipe blocks the write until a signal breaks in; with O_NONBLOCK the
  // write fails at once and the printer must wait and try again.
  for (int const flags : {0, O_NONBLOCK}) {
    Pipe pipe;
    fcntl(pipe.out.get(), F_SETFL, flags);
    Testing::Process child(
        [&](auto&) {
          handle(SIGALRM, [](int) {}, 0);
          // The timer fires every 200 microseconds, so signals keep arriving while the output is
          // being written.
          itimerval const often{{0, 200}, {0, 200}};
          setitimer(ITIMER_REAL, &often, nullptr);
          printLines(pipe.out.get(), lines);
          EXPECT_EQ(fcntl(pipe.out.get(), F_GETFD), 0) << "the descriptor stays open";
        },
        {pipe.out.get()});
    // The parent has to drop its own write end, or read would never report the end of the file and
    // the loop below would hang.
    pipe.out.reset();

    std::string received;
    // Small reads free the pipe bit by bit, so the roughly 539,000 bytes of output pass through
    // many partly successful writes.
    char piece[100];
    while (auto const size =
               Orvo::checked("read", "", [&] { return read(pipe.in.get(), piece, sizeof piece); }))
      received.append(piece, size);
    // Comparing inside EXPECT_TRUE keeps half a megabyte of text out of a failure message.
    EXPECT_TRUE(received == expected);
    EXPECT_EQ(child.wait(), 0);
  }
}

TEST(Printer, AnAbortEndsOnlyThePrintersThatExist) {
  Captured out;
  Printer printer({out.fd(), text});
  // The abort concerns printers already constructed: this one must throw, while the one that
  // printLines constructs afterwards prints as usual.
  requestAbort();
  EXPECT_THROW(printer.start(), sigintException);
  printLines(out.fd(), 1);
  EXPECT_EQ(out.text(), "line 0\n");
}

TEST(Printer, SigintOrAClosedPipeEndsABlockedWrite) {
  for (bool const interrupt : {true, false}) {
    Pipe pipe;
    Testing::Process child(
        [&](auto&) {
          // SA_RESTART lets the kernel resume a blocked write without reporting EINTR, so the
          // printer can't count on that error to notice the abort.
          handle(SIGINT, [](int) { requestAbort(); }, SA_RESTART);
          // The default action of SIGPIPE would kill the child, yet the child must live to see the
          // exception and exit with 0.
          handle(SIGPIPE, SIG_DFL, 0);
          EXPECT_THROW(printLines(pipe.out.get(), 1'000'000), sigintException);
        },
        {pipe.out.get()});
    // Acting only once the pipe is full makes sure that the child has output it can't get rid of.
    ASSERT_TRUE(Testing::eventually([&] { return pipe.full(); }));
    interrupt ? void(kill(child.pid(), SIGINT)) : pipe.in.reset();
    EXPECT_EQ(child.wait(), 0);
  }
}

} // namespace
} // namespace cliprint
