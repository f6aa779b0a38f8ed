// The module list's signature check against files made by the real minisign tool (kept in
// data/: two key pairs, the list signed prehashed and in the legacy form, an empty list), and
// the two primitives under it against published test vectors. The same tests run with each
// cryptographic library the program is built with (libsodium, libgcrypt).
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "catalogue/AssinaturaMinisign.h"
#include "catalogue/SignatureCrypto.h"
#include "support/TempDir.h"

namespace nuv {
namespace {

// Returns the bytes of a fixture from the folder the build passes in as NUV_TEST_DATA_DIR.
std::string Dado(const std::string& nome) { return test::ReadFile(std::string(NUV_TEST_DATA_DIR) + "/" + nome); }

// Reads two hex digits per byte, so "72" gives the single byte 0x72 and "" gives an empty vector.
// The loop needs a full pair, so a trailing odd digit is dropped.
std::vector<unsigned char> Hex(const std::string& hex) {
  std::vector<unsigned char> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// The reason of a refusal; empty when the signature is accepted.
std::string Motivo(const std::string& conteudo, const std::string& assinatura, const TChavePublicaLista& chave) {
  // Only TAssinaturaInvalida is turned into text. Any other exception leaves the test as an error,
  // so a wrong exception type cannot pass as a refusal.
  try {
    VerificaAssinaturaLista(conteudo, assinatura, chave);
    return "";
  } catch (const TAssinaturaInvalida& e) {
    return e.what();
  }
}

// Replaces only the first occurrence of de. If the fixture lacks de, the test fails here and the
// text comes back unchanged, so a case meant to alter a signature cannot quietly test the
// untouched one.
std::string Trocado(std::string texto, const std::string& de, const std::string& para) {
  const auto pos = texto.find(de);
  EXPECT_NE(pos, std::string::npos) << de;
  if (pos != std::string::npos) texto.replace(pos, de.size(), para);
  return texto;
}

// Puts a CR before every LF, so "a\nb\n" becomes "a\r\nb\r\n". Text that already holds CR LF would
// get a second CR.
std::string ComCrLf(const std::string& texto) {
  std::string out;
  for (char c : texto) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// One base64 character of a line changed for another valid one: the signature still decodes.
std::string LinhaAlterada(const std::string& assinatura, int linha) {
  size_t inicio = 0;
  for (int i = 0; i < linha; ++i) inicio = assinatura.find('\n', inicio) + 1;
  std::string out = assinatura;
  // Offset 20 stays inside the base64 text, away from the padding at the end of the line; it
  // assumes the line is longer than 20 characters. A and B are both base64 letters, so the line
  // still decodes and only the check can refuse it.
  char& c = out[inicio + 20];
  c = c == 'A' ? 'B' : 'A';
  return out;
}

TEST(AssinaturaMinisign, ListsSignedByTheRealTool) {
  const TChavePublicaLista chave = LerChavePublicaLista(Dado("chave.pub"));
  const std::string lista = Dado("Download.csv");
  const std::string prehashed = Dado("Download.csv.minisig");
  const std::string legacy = Dado("Download.csv.legacy.minisig");
  // The "trusted comment altered" case rewrites this text. Stopping here gives one clear failure
  // if a new fixture lacks it.
  ASSERT_NE(prehashed.find("trusted comment: Lista NUV de teste"), std::string::npos);
  // motivo is matched as a substring of the refusal text, so wording around the reason can change.
  // Swapping RUQ for RWQ gives the prehashed line the legacy algorithm letters, which must fail as
  // a mismatch; RXQ must fail as an unknown algorithm. The DAA= cases check that decoding refuses
  // a missing pad and stray bits after the last byte.
  const struct {
    const char* caso;
    std::string conteudo;
    std::string assinatura;
    const char* motivo;  // empty: accepted
  } casos[] = {
      {"prehashed (ED)", lista, prehashed, ""},
      {"legacy (Ed)", lista, legacy, ""},
      {"empty list, prehashed", "", Dado("vazia.csv.minisig"), ""},
      {"empty list, legacy", "", Dado("vazia.csv.legacy.minisig"), ""},
      {"signature lines ending in CR LF", lista, ComCrLf(prehashed), ""},
      {"prehashed, a line added to the list", lista + "nuvcon.ini;1\r\n", prehashed, "não confere com o conteúdo"},
      {"legacy, one byte changed", Trocado(lista, "2.0.0.0", "2.0.0.1"), legacy, "não confere com o conteúdo"},
      {"prehashed, one byte removed", lista.substr(1), prehashed, "não confere com o conteúdo"},
      {"signature of another list", lista, Dado("vazia.csv.minisig"), "não confere com o conteúdo"},
      {"signed by another key", lista, Dado("Download.csv.outra.minisig"), "feita com outra chave"},
      {"signature bytes altered", lista, LinhaAlterada(prehashed, 1), "não confere com o conteúdo"},
      {"trusted comment altered", lista, Trocado(prehashed, "Lista NUV de teste", "Lista NUV de TESTE"), "Comentário confiável"},
      {"global signature altered", lista, LinhaAlterada(prehashed, 3), "Comentário confiável"},
      {"legacy algorithm letters on a prehashed signature", lista, Trocado(prehashed, "RUQ", "RWQ"), "não confere com o conteúdo"},
      {"unknown algorithm", lista, Trocado(prehashed, "RUQ", "RXQ"), "algoritmo desconhecido"},
      {"empty signature file", lista, "", "malformada"},
      {"not a signature", lista, "<html>404</html>\n", "malformada"},
      {"comment line missing", lista, prehashed.substr(prehashed.find('\n') + 1), "malformada"},
      {"base64 broken", lista, "untrusted comment: x\nRW!!!!\ntrusted comment: y\nAAAA\n", "base64"},
      {"base64 without its padding", lista, Trocado(prehashed, "DAA=", "DAA"), "base64"},
      {"base64 with bits after the last byte", lista, Trocado(prehashed, "DAA=", "DAB="), "base64"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    const std::string motivo = Motivo(c.conteudo, c.assinatura, chave);
    // An empty C string marks a case that must be accepted.
    if (*c.motivo == '\0') {
      EXPECT_EQ(motivo, "");
    } else {
      // The actual reason is printed when it does not contain the expected one.
      EXPECT_NE(motivo.find(c.motivo), std::string::npos) << motivo;
    }
  }
}

TEST(AssinaturaMinisign, KeysFromTheFileOrTheirBase64LineAndMalformedOnesRefused) {
  const std::string arquivo = Dado("chave.pub");
  // Everything after the first line break: the key line without its untrusted comment line.
  const std::string linha = arquivo.substr(arquivo.find('\n') + 1);
  const TChavePublicaLista doArquivo = LerChavePublicaLista(arquivo);
  const TChavePublicaLista daLinha = LerChavePublicaLista(linha);
  // The parser must give the same key id and key bytes for both forms.
  EXPECT_EQ(doArquivo.id, daLinha.id);
  EXPECT_EQ(doArquivo.chave, daLinha.chave);
  const TChavePublicaLista outra = LerChavePublicaLista(Dado("outra.pub"));
  EXPECT_NE(outra.id, doArquivo.id);
  // Each key accepts its own signature and refuses the other's, which shows the parsed key is
  // really used and not just parsed.
  EXPECT_EQ(Motivo(Dado("Download.csv"), Dado("Download.csv.outra.minisig"), outra), "");
  EXPECT_NE(Motivo(Dado("Download.csv"), Dado("Download.csv.minisig"), outra), "");
  // Refused inputs: empty, a comment with no key, a truncated start, two key lines, a line missing
  // its last characters, and the algorithm letters changed from RW to RU.
  for (const std::string& ruim : {std::string(), std::string("untrusted comment: só comentário\n"), std::string("RWQ"),
                                 linha + linha, linha.substr(0, linha.size() - 2) + "\n", Trocado(linha, "RW", "RU")}) {
    SCOPED_TRACE(ruim);
    EXPECT_THROW(LerChavePublicaLista(ruim), TAssinaturaInvalida);
  }
}

// No key file gives false and nullopt. A key file that exists but does not parse throws rather
// than returning nullopt, so a broken file is never read as "no key".
TEST(AssinaturaMinisign, KeyFileBesideTheExecutable) {
  test::TempDir pasta;
  EXPECT_FALSE(ChavePublicaPresente(pasta.path()));
  EXPECT_FALSE(ChavePublicaConfigurada(pasta.path()).has_value());
  test::WriteFile(pasta.file(kArquivoChaveLista), Dado("chave.pub"));
  EXPECT_TRUE(ChavePublicaPresente(pasta.path()));
  const auto chave = ChavePublicaConfigurada(pasta.path());
  ASSERT_TRUE(chave.has_value());
  EXPECT_EQ(chave->chave, LerChavePublicaLista(Dado("chave.pub")).chave);
  test::WriteFile(pasta.file(kArquivoChaveLista), "lixo\n");
  EXPECT_THROW(ChavePublicaConfigurada(pasta.path()), TAssinaturaInvalida);
}

// RFC 8032, section 7.1, tests 1 and 2 (the first signs an empty message).
TEST(SignatureCrypto, Ed25519AgainstTheRfcVectors) {
  // Each vector holds a public key, a message and a signature, all as hex. The first message is
  // empty and decodes to no bytes.
  const struct {
    const char* chave;
    const char* mensagem;
    const char* assinatura;
  } vetores[] = {
      {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
      {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
  };
  for (const auto& v : vetores) {
    SCOPED_TRACE(v.chave);
    const auto chave = Hex(v.chave);
    const auto mensagem = Hex(v.mensagem);
    auto assinatura = Hex(v.assinatura);
    // These sizes are checked before the fixed-extent spans below are built over the vectors'
    // data, which need 32 and 64 bytes.
    ASSERT_EQ(chave.size(), crypto::kEd25519PublicKeyBytes);
    ASSERT_EQ(assinatura.size(), crypto::kEd25519SignatureBytes);
    const std::span<const unsigned char, 32> k(chave.data(), 32);
    EXPECT_TRUE(crypto::Ed25519Verify(std::span<const unsigned char, 64>(assinatura.data(), 64), mensagem, k));
    // One appended zero byte must make a valid signature fail.
    auto outraMensagem = mensagem;
    outraMensagem.push_back(0);
    EXPECT_FALSE(crypto::Ed25519Verify(std::span<const unsigned char, 64>(assinatura.data(), 64), outraMensagem, k));
    // Flipping the lowest bit of the last signature byte must also fail.
    assinatura[63] ^= 0x01;
    EXPECT_FALSE(crypto::Ed25519Verify(std::span<const unsigned char, 64>(assinatura.data(), 64), mensagem, k));
  }
  // A key that is no point of the curve is refused, not an error.
  std::array<unsigned char, 32> lixo{};
  // All 0xff bytes; Ed25519Verify must return false here, not throw.
  lixo.fill(0xff);
  const auto assinatura = Hex(vetores[0].assinatura);
  EXPECT_FALSE(crypto::Ed25519Verify(std::span<const unsigned char, 64>(assinatura.data(), 64), {}, lixo));
}

// RFC 7693, appendix A ("abc"), and the empty input.
TEST(SignatureCrypto, Blake2b512KnownAnswers) {
  const std::string abc = "abc";
  // The string's bytes are viewed as unsigned char without a copy. The digest is copied into a
  // vector so it compares with Hex's output.
  const auto resumo = crypto::Blake2b512(std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(abc.data()), abc.size()));
  EXPECT_EQ(std::vector<unsigned char>(resumo.begin(), resumo.end()),
            Hex("ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d17d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923"));
  // An empty span is the zero-length input.
  const auto vazio = crypto::Blake2b512({});
  EXPECT_EQ(std::vector<unsigned char>(vazio.begin(), vazio.end()),
            Hex("786a02f742015903c6c6fd852552d272912f4740e15847618a86e217f71f5419d25e1031afee585313896444934eb04b903a685b1448b755d56f701afe9be2ce"));
}

}  // namespace
}  // namespace nuv
