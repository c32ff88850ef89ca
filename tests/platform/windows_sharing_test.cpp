// Windows' share modes keep the downloaded package as it was written for as long as the installer
// holds it open: nobody else may write, replace, rename or delete it. (Reading stays open to those
// who in turn let the installer write.)

#include "new_file.h"
#include "platform/fs.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(WindowsSharing, AnOpenNewFileCannotBeChangedByOthers)
{
    TempFolder temp;
    const std::u16string path = temp.u16(u"client.zip");
    FileHandle *package = openNewFile(path);
    ASSERT_NE(package, nullptr);
    ASSERT_TRUE(writeFile(package, "PK package", 10));

    FileHandle *writer = createFileForWriting(path, kAttrArchive);
    EXPECT_EQ(writer, nullptr) << "another program could overwrite the package";
    closeFile(writer);
    EXPECT_FALSE(deleteFile(path)) << "another program could delete the package";
    EXPECT_FALSE(moveFileReplacing(path, temp.u16(u"moved.zip")))
        << "another program could move the package away";
    EXPECT_FALSE(moveFileReplacing(temp.u16(u"other.zip"), path));

    EXPECT_TRUE(deleteOpenFile(package, path));
    EXPECT_FALSE(pathExists(path));
}
