#include "core/secure.h"

#include "core/status.h"
#include "hook.h"
#include "tesqua/file.h"
#include "tesqua/system.h"
#include "tesqua/win32.h"

#include <dpapi.h>
#include <gtest/gtest.h>

namespace {

bool protection_works = true;
decltype(&CryptProtectData) system_protect;

BOOL WINAPI protect(DATA_BLOB *in, LPCWSTR name, DATA_BLOB *entropy, void *reserved, CRYPTPROTECT_PROMPTSTRUCT *prompt,
                    DWORD flags, DATA_BLOB *out)
{
    EXPECT_EQ(flags, DWORD{CRYPTPROTECT_LOCAL_MACHINE});
    return protection_works && system_protect(in, name, entropy, reserved, prompt, flags, out);
}

class Secure : public testing::Test {
public:
    static void SetUpTestSuite() { system_protect = hook_export(L"crypt32.dll", "CryptProtectData", protect); }

    void SetUp() override
    {
        protection_works = true;
        DeleteFileW(L"user.bin");
        DeleteFileW(L"devid.bin");
    }
};

std::string unprotected(const char *path)
{
    std::string file = read_file(path).value_or("");
    DATA_BLOB in{static_cast<DWORD>(file.size()), reinterpret_cast<BYTE *>(file.data())};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out))
        return "not protected";
    const LocalPtr<BYTE> owner{out.pbData};
    return {reinterpret_cast<char *>(out.pbData), out.cbData};
}

void write_scrambled(const char *path, std::string text, const std::string &key)
{
    for (size_t i = 0; i < text.size(); i++)
        text[i] ^= key[i % key.size()];
    ASSERT_TRUE(TSQ_WriteFile(path, text.data(), text.size()));
}

std::string stored_session()
{
    SessionId session = "stale";
    const int32_t status = secure_read_session(".", session);
    EXPECT_EQ(status, *session ? MORVEK_OK : MORVEK_ERR_NO_SESSION);
    return session;
}

TEST_F(Secure, SessionIsStoredAsProtectedJsonWithItsTerminator)
{
    EXPECT_EQ(stored_session(), "");
    const std::string id(64, 'a');
    ASSERT_TRUE(secure_write_session(".", id.c_str()));
    EXPECT_EQ(unprotected("user.bin"), R"({"session_id":")" + id + "\"}" + '\0');
    EXPECT_EQ(stored_session(), id);

    secure_write_session(".", (id + 'a').c_str());
    EXPECT_EQ(stored_session(), "");
    EXPECT_FALSE(secure_write_session("no\\such\\folder", "abc"));
}

TEST_F(Secure, ProtectedTextNeedsNoTerminator)
{
    char text[] = R"({"session_id":"abc"})";
    DATA_BLOB in{sizeof text - 1, reinterpret_cast<BYTE *>(text)};
    DATA_BLOB out{};
    ASSERT_TRUE(system_protect(&in, nullptr, nullptr, nullptr, nullptr, 0, &out));
    const LocalPtr<BYTE> owner{out.pbData};
    TSQ_WriteFile("user.bin", out.pbData, out.cbData);
    EXPECT_EQ(stored_session(), "abc");
}

TEST_F(Secure, ScrambledFileIsReadAndProtectedFromThenOn)
{
    const std::string text = R"({"session_id":"abc"})";
    for (const std::string &key : {secure_machine_id(), std::string{TSQ_GetHostname()}}) {
        write_scrambled("user.bin", text, key);
        EXPECT_EQ(stored_session(), "abc");
        EXPECT_EQ(unprotected("user.bin"), text + '\0');
    }

    write_scrambled("user.bin", std::string{"7\0noise", 7}, secure_machine_id());
    const auto before = read_file("user.bin");
    EXPECT_FALSE(secure_read(".", "user.bin"));
    EXPECT_EQ(read_file("user.bin"), before);
}

TEST_F(Secure, WithoutProtectionOnlyTheDeviceIdIsStored)
{
    secure_write_session(".", "old");
    protection_works = false;
    EXPECT_FALSE(secure_write_session(".", "new"));
    EXPECT_FALSE(secure_write(".", SESSION_FILE, json_parse(R"({"session_id":"new"})")));
    EXPECT_EQ(stored_session(), "old");

    const std::string id = secure_device_id(".");
    EXPECT_EQ(read_file("devid.bin").value().find(id), std::string::npos);
    EXPECT_EQ(secure_device_id("."), id);
}

TEST_F(Secure, DeviceIdIsMadeOnceAndReplacedWhenUnusable)
{
    const std::string id = secure_device_id(".");
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), id.npos);
    EXPECT_EQ(secure_device_id("."), id);

    secure_write(".", "devid.bin", json_parse(R"({"device_id":")" + id + "1234\"}"));
    const std::string next = secure_device_id(".");
    EXPECT_NE(next.substr(0, 32), id);
    EXPECT_EQ(secure_device_id("."), next);
}

} // namespace
