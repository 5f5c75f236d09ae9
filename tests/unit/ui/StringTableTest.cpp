// The module's string table: the built-in texts, the catalog's override and the texts of the
// message kinds.
#include <gtest/gtest.h>

#include "platform/ErrorState.h"
#include "platform/MessageText.h"
#include "ui/portable/StringTable.h"

TEST(StringTable, DefaultsOverrideAndRotation)
{
    EXPECT_STREQ(GetString(IDS_ERROR), L"错误");
    EXPECT_STREQ(GetString(IDS_TITLE1),
                 L"<style>body{font-family:\"Arial,宋体\";font-size:12;}</style><ul><li>单击 <b>安装</b> 按钮开始解压。</li><br><br>");
    EXPECT_STREQ(GetString(IDS_ERRORS), L"执行指定操作时发生错误\n查看信息窗口获取更多细节信息");
    EXPECT_STREQ(GetString(516), L"");  // ids the table does not hold give an empty text

    // Eight results stay valid at once.
    const wchar_t* results[STRING_RESULT_BUFFERS];
    for (size_t i = 0; i < STRING_RESULT_BUFFERS; i++) results[i] = GetString(i % 2 == 0 ? IDS_DONE : IDS_BYTES);
    for (size_t i = 0; i < STRING_RESULT_BUFFERS; i++) EXPECT_STREQ(results[i], i % 2 == 0 ? L"关闭" : L"字节");

    SetStringOverride([](uint32_t id, wchar_t* out, size_t capacity) {
        if (id != IDS_ERROR) return false;
        out[0] = L'E';
        out[1] = 0;
        return true;
    });
    EXPECT_STREQ(GetString(IDS_ERROR), L"E");
    EXPECT_STREQ(GetString(IDS_BYTES), L"字节");
    SetStringOverride(nullptr);
    EXPECT_STREQ(GetString(IDS_ERROR), L"错误");
}

TEST(StringTable, MessageKindsShowTheTableAndItsOverride)
{
    InstallModuleMessageTexts();
    EXPECT_STREQ(MessageText(MK_CHECKSUM_ERROR), L"%s 校验和错误");
    EXPECT_STREQ(MessageText(MK_ERROR_CAPTION), L"错误");
    EXPECT_STREQ(MessageText(MK_SEEK_ERROR), L"");  // kinds without a string show nothing
    SetStringOverride([](uint32_t id, wchar_t* out, size_t capacity) {
        if (id != IDS_EXTRCRCFAILED) return false;
        out[0] = L'C';
        out[1] = 0;
        return true;
    });
    EXPECT_STREQ(MessageText(MK_CHECKSUM_ERROR), L"C");
    SetStringOverride(nullptr);
}
