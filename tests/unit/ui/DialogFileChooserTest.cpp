/*
 * Checks the file dialogs built for XML import and export: the open dialog takes exactly one
 * existing file under the given title, the save dialog proposes the given name with an xml suffix,
 * and both offer only the XML filter.
 */
#include "ui/DialogFileChooser.h"

#include <QFileDialog>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace tessarin;

TEST(DialogFileChooser, XMLDialogsOfferOnlyXMLAndProposeTheName) {
    const auto open = DialogFileChooser::makeOpenXMLDialog(QStringLiteral("选择 XML 文件"));
    EXPECT_EQ(open->windowTitle(), QStringLiteral("选择 XML 文件"));
    EXPECT_EQ(open->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(open->acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(open->nameFilters(), QStringList{QStringLiteral("XML 文件 (*.xml)")});

    const auto save = DialogFileChooser::makeSaveXMLDialog(QStringLiteral("Tessarin-snippets.xml"));
    EXPECT_EQ(save->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(save->nameFilters(), QStringList{QStringLiteral("XML 文件 (*.xml)")});
    EXPECT_EQ(save->defaultSuffix(), QStringLiteral("xml"));
    // The proposed name comes back as the single selected file, held as a path, so only its file
    // name is compared.
    ASSERT_EQ(save->selectedFiles().size(), 1);
    EXPECT_EQ(QFileInfo(save->selectedFiles()[0]).fileName(),
              QStringLiteral("Tessarin-snippets.xml"));
    // Saving over an existing file must still ask first.
    EXPECT_FALSE(save->testOption(QFileDialog::DontConfirmOverwrite));
}
