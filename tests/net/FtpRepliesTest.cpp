// Replies as real servers word them (pyftpdlib, vsftpd, ProFTPD, IIS), and broken ones.
#include "net/FtpReplies.h"

#include <optional>
#include <string>
#include <vector>
#include <gtest/gtest.h>

namespace nuv::net {
namespace {

// The replies that a sequence of lines makes; "!" for a line refused.
std::vector<std::string> Read(const std::vector<std::string>& lines) {
  FtpReplyReader reader;
  std::vector<std::string> out;
  for (const auto& line : lines) {
    try {
      // Line returns a reply only for the line that ends one, so lines inside a multi-line reply
      // add nothing. A reply prints as code|text, and a bare "226" prints as "226|" with empty
      // text.
      if (const auto r = reader.Line(line)) out.push_back(std::to_string(r->code) + "|" + r->text);
    } catch (const FtpReplyFormatError&) {
      out.push_back("!");
      // After a refusal the reader is replaced, so the next line starts a new reply. In the last
      // case seven refused lines are followed by "220 ok", which still reads as one reply.
      reader = FtpReplyReader();
    }
  }
  return out;
}

TEST(FtpReplies, LinesMakeReplies) {
  struct Case {
    std::vector<std::string> lines;
    std::vector<std::string> replies;
  };
  // A multi-line reply opens with its code and a hyphen, and ends only at a line with the same
  // code and a space. Its text is that last line's text; inner lines, even those with other codes,
  // are dropped.
  const std::vector<Case> cases = {
      {{"220 pyftpdlib 1.5.7 ready."}, {"220|pyftpdlib 1.5.7 ready."}},
      {{"230 Login successful."}, {"230|Login successful."}},
      {{"220-Welcome", "   to the server", "220-more", "220 ProFTPD Server ready."}, {"220|ProFTPD Server ready."}},
      {{"211-Features:", " EPRT", " EPSV", " MDTM", " SIZE", "211 End"}, {"211|End"}},
      // IIS: inner lines that carry another code are text.
      {{"230-Welcome", "230-Directory has 3 files", "331 not the end", "230 User logged in."},
       {"230|User logged in."}},
      {{"226"}, {"226|"}},
      {{"150 Opening BINARY mode data connection.", "226 Transfer complete."},
       {"150|Opening BINARY mode data connection.", "226|Transfer complete."}},
      {{"", "22", "abc", "600 no", "099 no", "2x0 no", "220x", "220 ok"}, {"!", "!", "!", "!", "!", "!", "!", "220|ok"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.front());
    EXPECT_EQ(Read(c.lines), c.replies);
  }
}

TEST(FtpReplies, AnEndlessReplyIsRefused) {
  FtpReplyReader reader;
  EXPECT_FALSE(reader.Line("220-start"));
  // The opening line counts as the first of kMaxLines, so the loop feeds kMaxLines - 1 more. With
  // a kMaxLines of 3, "220-start" and two "text" lines are accepted and the fourth line throws.
  for (int i = 1; i < FtpReplyReader::kMaxLines; ++i) EXPECT_FALSE(reader.Line("text"));
  EXPECT_THROW(reader.Line("text"), FtpReplyFormatError);
}

TEST(FtpReplies, DataPorts) {
  struct Case {
    const char* text;
    std::optional<int> epsv;
    std::optional<int> pasv;
  };
  // EpsvPort takes the number between the third and fourth delimiter, whatever the character.
  // PasvPort takes the last two of six numbers as high and low byte, e.g. 173*256+33 = 44321 and
  // 4*256+1 = 1025. Port 0, ports above 65535, a byte of 256, a wrong delimiter count and five
  // numbers all give nullopt.
  const std::vector<Case> cases = {
      {"Entering extended passive mode (|||44321|).", 44321, std::nullopt},
      {"Entering Extended Passive Mode (|||40021|)", 40021, std::nullopt},
      {"Entering Extended Passive Mode (!!!1025!)", 1025, std::nullopt},
      {"Entering passive mode (127,0,0,1,173,33).", std::nullopt, 173 * 256 + 33},
      {"Entering Passive Mode (192,168,1,10,195,80).", std::nullopt, 195 * 256 + 80},
      {"=127,0,0,1,4,1", std::nullopt, 1025},
      {"Entering Passive Mode (10,0,0,5,19,137", std::nullopt, 19 * 256 + 137},
      {"(|||0|)", std::nullopt, std::nullopt},
      {"(|||65536|)", std::nullopt, std::nullopt},
      {"(|||21)", std::nullopt, std::nullopt},
      {"(||21|)", std::nullopt, std::nullopt},
      {"(|||123456789012|)", std::nullopt, std::nullopt},
      {"(127,0,0,1,256,1)", std::nullopt, std::nullopt},
      {"(127,0,0,1,0,0)", std::nullopt, std::nullopt},
      {"(127,0,0,1,4)", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(EpsvPort(c.text), c.epsv);
    // Both parsers see every text, so each must refuse the other's format.
    EXPECT_EQ(PasvPort(c.text), c.pasv);
  }
}

TEST(FtpReplies, SizesAndProxyStatus) {
  // Digits may be followed by a space and words, but by nothing else. 5368709120 needs more than
  // 32 bits and is kept, while the 19-digit value is refused.
  EXPECT_EQ(SizeFromReply("76817"), 76817);
  EXPECT_EQ(SizeFromReply("5368709120"), int64_t{5368709120});
  EXPECT_EQ(SizeFromReply("0"), 0);
  EXPECT_EQ(SizeFromReply("12 bytes"), 12);
  EXPECT_EQ(SizeFromReply("x"), std::nullopt);
  EXPECT_EQ(SizeFromReply("12x"), std::nullopt);
  EXPECT_EQ(SizeFromReply("1234567890123456789"), std::nullopt);
  // The status must be three digits after the version, with or without a reason phrase. Four or
  // two digits, a non-HTTP line or a version alone give nullopt.
  EXPECT_EQ(HttpStatus("HTTP/1.1 200 Connection established"), 200);
  EXPECT_EQ(HttpStatus("HTTP/1.0 407 Proxy Authentication Required"), 407);
  EXPECT_EQ(HttpStatus("HTTP/1.1 502"), 502);
  EXPECT_EQ(HttpStatus("HTTP/1.1 2000 x"), std::nullopt);
  EXPECT_EQ(HttpStatus("HTTP/1.1 20 x"), std::nullopt);
  EXPECT_EQ(HttpStatus("SSH-2.0-OpenSSH"), std::nullopt);
  EXPECT_EQ(HttpStatus("HTTP/1.1"), std::nullopt);
}

}  // namespace
}  // namespace nuv::net
