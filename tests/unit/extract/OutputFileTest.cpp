#include "extract/OutputFile.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "archive/HeaderRecords.h"
#include "platform/PathNames.h"

namespace {

// A folder with 8.3 short names, in memory: each long name has a short alias, and renaming a
// file away and back gives it a new alias when its old one is taken by a placeholder.
class FakeShortNames : public ShortNameSystem {
public:
    std::map<std::wstring, std::wstring> shortOf;  // long name -> short name
    std::map<std::wstring, bool> placeholders;
    std::vector<std::wstring> calls;

    const std::wstring* LongOf(const std::wstring& name) const
    {
        for (const auto& entry : shortOf)
            if (entry.first == name || entry.second == name) return &entry.first;
        return nullptr;
    }
    bool GetLongName(const wchar_t* path, wchar_t* out, size_t capacity) override
    {
        const std::wstring* name = LongOf(path);
        if (name == nullptr) return false;
        wcsncpy(out, name->c_str(), capacity);
        return true;
    }
    bool GetShortName(const wchar_t* path, wchar_t* out, size_t capacity) override
    {
        const std::wstring* name = LongOf(path);
        if (name == nullptr) return false;
        wcsncpy(out, shortOf.at(*name).c_str(), capacity);
        return true;
    }
    bool Exists(const wchar_t* path) override
    {
        return LongOf(path) != nullptr || placeholders.count(path) != 0;
    }
    bool Rename(const wchar_t* from, const wchar_t* to) override
    {
        calls.push_back(std::wstring(L"rename ") + from + L" " + to);
        auto it = shortOf.find(from);
        if (it == shortOf.end()) return false;
        shortOf.erase(it);
        // A name of 8.3 form is its own short name; a long one gets the lowest free alias.
        std::wstring alias = to;
        if (alias.size() > 12) {
            for (int n = 1;; n++) {
                alias = L"LONGFI~" + std::to_wstring(n) + L".TXT";
                if (placeholders.count(alias) == 0 && LongOf(alias) == nullptr) break;
            }
        }
        shortOf[to] = alias;
        return true;
    }
    bool CreateEmpty(const wchar_t* path) override
    {
        calls.push_back(std::wstring(L"create ") + path);
        placeholders[path] = true;
        return true;
    }
    bool Delete(const wchar_t* path) override
    {
        calls.push_back(std::wstring(L"delete ") + path);
        return placeholders.erase(path) != 0;
    }
};

}  // namespace

TEST(ShortNameClash, OtherFileGetsANewShortName)
{
    FakeShortNames names;
    names.shortOf[L"longfilename.txt"] = L"LONGFI~1.TXT";
    // The entry asks for LONGFI~1.TXT, which is only the alias of the existing long file.
    EXPECT_TRUE(ResolveShortNameClash(L"LONGFI~1.TXT", names));
    EXPECT_EQ(names.shortOf.count(L"longfilename.txt"), 1u);
    EXPECT_NE(names.shortOf[L"longfilename.txt"], L"LONGFI~1.TXT");
    EXPECT_TRUE(names.placeholders.empty());
    ASSERT_EQ(names.calls.size(), 4u);
    EXPECT_EQ(names.calls[0], L"rename longfilename.txt rtmp0");
    EXPECT_EQ(names.calls[1], L"create LONGFI~1.TXT");
    EXPECT_EQ(names.calls[2], L"rename rtmp0 longfilename.txt");
    EXPECT_EQ(names.calls[3], L"delete LONGFI~1.TXT");
}

TEST(ShortNameClash, NoClashCases)
{
    FakeShortNames names;
    names.shortOf[L"short.txt"] = L"SHORT.TXT";       // the short name is the long name
    names.shortOf[L"longfilename.txt"] = L"LONGFI~1.TXT";
    EXPECT_FALSE(ResolveShortNameClash(L"short.txt", names));
    EXPECT_FALSE(ResolveShortNameClash(L"longfilename.txt", names));  // asked by its long name
    EXPECT_FALSE(ResolveShortNameClash(L"missing.txt", names));
    // Every temporary name taken: nothing is renamed.
    for (int n = 0; n <= 9999; n += 123) names.placeholders[L"rtmp" + std::to_wstring(n)] = true;
    EXPECT_FALSE(ResolveShortNameClash(L"LONGFI~1.TXT", names));
    EXPECT_TRUE(names.calls.empty());
}
