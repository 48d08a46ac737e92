/*
 * Runs PPU::InstallUpdate on a temporary folder that holds a small file named pelorin. Signer
 * makes a key pair and builds the JSON text with the hash and signature of a body; a test passes
 * that text, the body, a status and a length to the call and then reads the folder back. The
 * accepted case must swap the file and keep the old bytes beside it, while a refused download or a
 * failed write must leave the old bytes in place. SetUp has to write the old file first, since the
 * tests compare against it.
 */
#include "screens/info/update_install.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/temp_folder.h"

namespace {

using Velmar::testdata::TempFolder;

// A fresh Ed25519 key pair: signs test files, its public half verifies them.
class Signer {
 public:
  Signer() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_keygen(ctx, &key_);
    EVP_PKEY_CTX_free(ctx);
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, key_);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    // The pointer leads into the BIO's own buffer, so the text is copied before BIO_free releases
    // it.
    publicPem_.assign(data, static_cast<size_t>(n));
    BIO_free(bio);
  }
  ~Signer() { EVP_PKEY_free(key_); }
  const std::string& publicPem() const { return publicPem_; }

  // The version document's "sha256" and "sig" for body.
  std::string Document(const std::string& body) const {
    unsigned char digest[32];
    unsigned int size = 0;
    EVP_Digest(body.data(), body.size(), digest, &size, EVP_sha256(), nullptr);
    std::string hex;
    // Room for two hex digits and the zero that snprintf adds; the 32 digest bytes become 64
    // digits.
    char two[3];
    for (unsigned char b : digest) {
      std::snprintf(two, sizeof two, "%02x", b);
      hex += two;
    }
    unsigned char sig[64];
    size_t sigSize = sizeof sig;
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    // Ed25519 does its own hashing, so no digest type may be named here, and the signature covers
    // the body itself, not the hex hash above.
    EVP_DigestSignInit(md, nullptr, nullptr, nullptr, key_);
    EVP_DigestSign(md, sig, &sigSize, reinterpret_cast<const unsigned char*>(body.data()), body.size());
    EVP_MD_CTX_free(md);
    // Base64 turns the 64 signature bytes into 88 characters, and EVP_EncodeBlock adds a zero
    // byte: 89 of the 100 are used.
    unsigned char b64[100];
    const int n = EVP_EncodeBlock(b64, sig, static_cast<int>(sigSize));
    nlohmann::json doc{{"sha256", hex}, {"sig", std::string(reinterpret_cast<char*>(b64), static_cast<size_t>(n))}};
    return doc.dump();
  }

 private:
  EVP_PKEY* key_ = nullptr;
  std::string publicPem_;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream is a temporary, so the file is flushed and closed before the function returns and can
// be read at once.
void WriteFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

class InstallUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(home_.path().empty());
    folder_ = home_.path() + "/";
    WriteFile(folder_ + "pelorin", "old program");
    ::chmod((folder_ + "pelorin").c_str(), 0750);
  }
  TempFolder home_{"pelorin-update"};
  std::string folder_;
  Signer signer_;
};

TEST_F(InstallUpdateTest, SignedBodySwapsAndKeepsTheOldOne) {
  const std::string body = "new program bytes";
  std::string why;
  ASSERT_TRUE(PPU::InstallUpdate(folder_, 200, -1, body, signer_.Document(body), signer_.publicPem(), why)) << why;
  EXPECT_EQ(ReadFile(folder_ + "pelorin"), body);
  EXPECT_EQ(ReadFile(folder_ + "pelorin.old"), "old program");
  struct stat info {};
  ASSERT_EQ(::stat((folder_ + "pelorin").c_str(), &info), 0);
  // The mask drops the file type bits. 0750 must carry over from the old program, or the new one
  // could not be started.
  EXPECT_EQ(info.st_mode & 07777, 0750u);
}

TEST_F(InstallUpdateTest, RejectedDownloadsLeaveTheProgramUntouched) {
  const std::string body = "new program bytes";
  const std::string good = signer_.Document(body);
  nlohmann::json wrongHash = nlohmann::json::parse(good);
  wrongHash["sha256"] = std::string(64, '0');
  nlohmann::json noSig = nlohmann::json::parse(good);
  noSig.erase("sig");
  nlohmann::json badSig = nlohmann::json::parse(good);
  // A well-formed signature by the right key, but over another body, so it can fail only in the
  // verification itself.
  badSig["sig"] = nlohmann::json::parse(signer_.Document("other"))["sig"];
  Signer stranger;
  struct Case {
    const char* name;
    int32_t status;
    int64_t length;
    std::string body;
    std::string document;
    std::string key;
  };
  // In "truncated" the stated length is 100 while the body has 17 bytes; the other rows give -1,
  // which the accepted case above also uses.
  const Case cases[] = {
      {"404", 404, -1, body, good, signer_.publicPem()},
      {"truncated", 200, 100, body, good, signer_.publicPem()},
      {"empty", 200, -1, "", good, signer_.publicPem()},
      {"wrong hash", 200, -1, body, wrongHash.dump(), signer_.publicPem()},
      {"missing signature", 200, -1, body, noSig.dump(), signer_.publicPem()},
      {"bad signature", 200, -1, body, badSig.dump(), signer_.publicPem()},
      {"other key", 200, -1, body, good, stranger.publicPem()},
      {"not a document", 200, -1, body, "[", signer_.publicPem()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    EXPECT_FALSE(PPU::InstallUpdate(folder_, c.status, c.length, c.body, c.document, c.key, why));
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(ReadFile(folder_ + "pelorin"), "old program");
  }
}

// The new file cannot be written (a read-only folder, or, as root, a folder
// in the way of the temporary file).
TEST_F(InstallUpdateTest, UnwritableFolderFailsAndKeepsTheProgram) {
  const std::string body = "new program bytes";
  // Root ignores the permission bits of a folder, so a read-only folder would not stop the write
  // there.
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::mkdir((folder_ + ".pelorin.new").c_str(), 0755), 0);
    // With a file inside, the folder in the way cannot be removed by a plain rmdir or remove
    // either.
    WriteFile(folder_ + ".pelorin.new/x", "x");
  } else {
    ASSERT_EQ(::chmod(home_.path().c_str(), 0555), 0);
  }
  std::string why;
  EXPECT_FALSE(PPU::InstallUpdate(folder_, 200, -1, body, signer_.Document(body), signer_.publicPem(), why));
  ::chmod(home_.path().c_str(), 0755);
  EXPECT_EQ(ReadFile(folder_ + "pelorin"), "old program");
}

}  // namespace
