// The port and value dialogs: the live echo of the typed ranges, and the
// texts the caller gives.
#include "dialogs/ChangePortDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "dialogs/ChangeRuleDlg.h"
#include "dialogs/PortRangeText.h"
#include "foundation/text/Translator.h"
#include "support/UiTestSupport.h"

namespace {

// The dialogs read their captions from the default string table.
struct DefaultTexts {
    // Loads the texts after both members are built. The test must create this object before its
    // dialog, which reads its captions from it.
    DefaultTexts() { translator.LoadLanguage(CTranslator::kDefaultLanguage); }
    CTranslator translator;
    ScopedTranslator use{translator};
};

// Presses OK (or Cancel) of the dialog once it runs.
void PressLater(QDialog& dialog, QDialogButtonBox::StandardButton which) {
    // Has to be called before exec(), which blocks; the timer then fires inside the dialog's loop.
    // With the dialog as context, the call is dropped if the dialog is destroyed first.
    QTimer::singleShot(0, &dialog, [&dialog, which] {
        auto* box = dialog.findChild<QDialogButtonBox*>();
        ASSERT_NE(box, nullptr);
        box->button(which)->click();
    });
}

TEST(ChangePortDlg, EchoesTheRangesAsTheyAreTyped) {
    DefaultTexts texts;
    CChangePortDlg dialog;
    dialog.SetRanges({PortRangeText::Make(27960, 27963)});
    EXPECT_EQ(dialog.windowTitle(), "Change Port");
    EXPECT_EQ(dialog.Edit()->text(), "27960-27963");
    EXPECT_EQ(dialog.Echo()->text(), "27960-27963");

    // OK without typing gives the ranges the dialog was given.
    PressLater(dialog, QDialogButtonBox::Ok);
    ASSERT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(dialog.Ranges(), (std::vector<uint32_t>{PortRangeText::Make(27960, 27963)}));

    // keyClicks inserts at the cursor, so the old ranges have to be removed first.
    dialog.Edit()->clear();
    QTest::keyClicks(dialog.Edit(), "27015, 27020-27030");
    // The echo shows the ranges as understood, not as typed: the space after the comma is gone.
    EXPECT_EQ(dialog.Echo()->text(), "27015,27020-27030");
    dialog.Edit()->setText("");
    EXPECT_EQ(dialog.Echo()->text(), "");
    EXPECT_TRUE(dialog.Ranges().empty());
    dialog.Edit()->setText("70000,x");
    // Ports are cut to 16 bits: 70000 - 65536 = 4464. Text that is no number reads as 0.
    EXPECT_EQ(dialog.Echo()->text(), "4464,0");
    PressLater(dialog, QDialogButtonBox::Ok);
    ASSERT_EQ(dialog.exec(), QDialog::Accepted);
    // A single port is a range with equal ends, and port 0 gives the plain value 0.
    EXPECT_EQ(dialog.Ranges(), (std::vector<uint32_t>{PortRangeText::Make(4464, 4464), 0}));
}

TEST(ChangeValueDlg, ShowsTheCallersTextsAndGivesTheValue) {
    CChangeValueDlg dialog;
    // No DefaultTexts here: "Value:" is what the label shows until SetTexts replaces it.
    EXPECT_EQ(dialog.Label()->text(), "Value:");
    dialog.SetTexts("Change ID", "<b>Where</b> to", "ID:", "3");
    EXPECT_EQ(dialog.windowTitle(), "Change ID");
    EXPECT_EQ(dialog.Information()->text(), "<b>Where</b> to");
    // Plain text makes the label show the tags as typed instead of bold letters.
    EXPECT_EQ(dialog.Information()->textFormat(), Qt::PlainText);
    EXPECT_EQ(dialog.Label()->text(), "ID:");
    dialog.Edit()->setText("12");
    PressLater(dialog, QDialogButtonBox::Ok);
    ASSERT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(dialog.Value(), "12");
    // The same dialog runs a second time; the result has to follow the button pressed in this run,
    // not the earlier OK.
    PressLater(dialog, QDialogButtonBox::Cancel);
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);

    // Shown without exec() for the grab, so the test does not block; processEvents lets the window
    // paint first.
    dialog.show();
    QApplication::processEvents();
    testsupport::SaveImage(testsupport::Grab(&dialog));
}

TEST(ChangeRuleDlg, KeyIsReadOnlyAndTheValueComesBack) {
    DefaultTexts texts;
    CChangeRuleDlg dialog;
    dialog.SetRule("g_motd", "caf\xe9 <b>x</b>");  // Windows-1252 from a server, never markup
    EXPECT_EQ(dialog.windowTitle(), "Change rule");
    EXPECT_EQ(dialog.ChangeButton()->text(), "Change");
    EXPECT_TRUE(dialog.KeyEdit()->isReadOnly());
    EXPECT_EQ(dialog.KeyEdit()->text(), "g_motd");
    // The single byte e9 of Windows-1252 arrives in the field as the same letter, which UTF-8
    // writes as c3 a9.
    EXPECT_EQ(dialog.ValueEdit()->text(), QString::fromUtf8("caf\xc3\xa9 <b>x</b>"));
    QStringList labels;
    // The captions have no accessor of their own, so they are looked up among all labels, in any
    // order.
    for (const QLabel* label : dialog.findChildren<QLabel*>()) labels << label->text();
    EXPECT_TRUE(labels.contains("Key:") && labels.contains("Value:")) << labels.join(",").toStdString();

    dialog.ValueEdit()->setText(QString::fromUtf8("new \xc3\xa9"));
    PressLater(dialog, QDialogButtonBox::Ok);
    ASSERT_EQ(dialog.exec(), QDialog::Accepted);
    // The value comes back as UTF-8, although SetRule took Windows-1252 bytes; the caller has to
    // expect the two encodings.
    EXPECT_EQ(dialog.Value(), "new \xc3\xa9");
    PressLater(dialog, QDialogButtonBox::Cancel);
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
}

}  // namespace
