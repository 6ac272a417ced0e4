// The console message dialog: when Send is offered, the datagram a UDP
// listener on 127.0.0.1 receives, a host name looked up on the worker, and
// Cancel.
#include "dialogs/SendConsoleMessageDlg.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "foundation/net/HostNameLookup.h"
#include "foundation/text/Translator.h"
#include "platform/gui/QtEventLoop.h"
#include "query/QueryPackets.h"
#include "support/LocalUdp.h"
#include "support/UiTestSupport.h"

namespace {

// Sends through real UDP sockets on the loopback interface: Services() gives the dialog a send
// function that ends in sender, whose count tells how often it was used, while listener returns
// the bytes that arrived. Host names go through LoopbackFor in place of real name resolution; it
// knows client.test alone, in network byte order, and answers kIpNone for the rest.
uint32_t LoopbackFor(std::string_view name) { return name == "client.test" ? htonl(INADDR_LOOPBACK) : kIpNone; }

class SendConsoleMessageDlgTest : public ::testing::Test {
protected:
    // The function captures the fixture, so a dialog must not outlive the test body. Tests with
    // numeric addresses pass no lookup.
    CSendConsoleMessageDlg::Services Services(HostNameLookup* lookup = nullptr) {
        return {[this](const CEndpoint& to, std::string_view text) { sender.SendConsoleMessage(to, text); }, lookup};
    }
    CTranslator translator;
    ScopedTranslator useTranslator{translator};
    testsupport::UdpListener listener;
    testsupport::UdpQuerySender sender;
};

TEST_F(SendConsoleMessageDlgTest, SendWaitsForAHostAndTwoLinesGoWithCrLf) {
    translator.LoadLanguage(CTranslator::kDefaultLanguage);
    CSendConsoleMessageDlg dialog(":27005", "QVOX Console Message: ", Services());
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Send Console Message");
    EXPECT_EQ(dialog.AddressEdit()->text(), ":27005");
    EXPECT_FALSE(dialog.SendButton()->isEnabled());
    QApplication::processEvents();
    testsupport::SaveImage(testsupport::Grab(&dialog));
    dialog.AddressEdit()->setCursorPosition(0);
    QTest::keyClicks(dialog.AddressEdit(), "127.0.0.1");
    EXPECT_TRUE(dialog.SendButton()->isEnabled());
    dialog.AddressEdit()->setText(":27005");
    EXPECT_FALSE(dialog.SendButton()->isEnabled());

    dialog.AddressEdit()->setText(QString("127.0.0.1:%1").arg(listener.Port()));
    dialog.MessageEdit()->setPlainText("a\nb");
    QTest::mouseClick(dialog.SendButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Four 0xff bytes, the letter l and the 4 bytes of the message, whose line feed became CR LF,
    // make 9.
    EXPECT_EQ(listener.Receive(5000), std::string("\xff\xff\xff\xff" "la\r\nb", 9));
}

TEST_F(SendConsoleMessageDlgTest, CancelSendsNothing) {
    CSendConsoleMessageDlg dialog(QString("127.0.0.1:%1").arg(listener.Port()).toStdString(), "hello", Services());
    dialog.show();
    EXPECT_TRUE(dialog.SendButton()->isEnabled());
    dialog.reject();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(sender.sends, 0);
    // Waits only briefly, because silence is the expected outcome and the whole wait is spent each
    // time.
    EXPECT_EQ(listener.Receive(100), "");
}

TEST_F(SendConsoleMessageDlgTest, AHostNameIsLookedUpWhenSendIsPressed) {
    ScopedHostResolver resolver(LoopbackFor);
    platform::QtEventLoop loop;
    HostNameLookup lookup(loop);
    CSendConsoleMessageDlg dialog(QString("client.test:%1").arg(listener.Port()).toStdString(), "hi", Services(&lookup));
    dialog.show();
    ASSERT_TRUE(dialog.SendButton()->isEnabled());
    // With a name to look up, accept() does not close the dialog yet. The answer arrives through
    // the event loop, so the test processes events until the window goes, for 10 seconds at most.
    dialog.accept();
    QElapsedTimer waited;
    waited.start();
    while (dialog.isVisible() && waited.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(listener.Receive(5000), std::string("\xff\xff\xff\xff" "lhi"));

    // A name that does not resolve keeps the dialog open and says so.
    CSendConsoleMessageDlg failing("nowhere.test:27005", "hi", Services(&lookup));
    failing.show();
    failing.accept();
    waited.restart();
    // Waits for both: the lookup must be finished and the dialog, disabled meanwhile, enabled
    // again.
    while ((lookup.IsPending("console message") || !failing.isEnabled()) && waited.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    QApplication::processEvents();
    EXPECT_TRUE(failing.isVisible());
    EXPECT_TRUE(failing.isEnabled());
    // The one send is the first dialog's; the failed name added none.
    EXPECT_EQ(sender.sends, 1);
}

}  // namespace
