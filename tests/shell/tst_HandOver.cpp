// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/HandOverClient.h"
#include "shell/HandOverMessage.h"
#include "shell/HandOverServer.h"
#include "support/Unprivileged.h"

#include <cstring>
#include <future>
#include <poll.h>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// The hand-over of a second start's folders to the window open on the list.
class TestHandOver : public QObject
{
    Q_OBJECT

private slots:
    // Gives each row a new folder, so the socket's path is free at the start; the old folder goes
    // with its leftovers.
    void init();

    void messageRoundTrip_data();
    void messageRoundTrip();
    void messageArrivesInPieces();
    void foreignBytesAreRefused_data();
    void foreignBytesAreRefused();

    void clientGetsTheAnswer_data();
    void clientGetsTheAnswer();
    void socketLeftByAnEndedProgramIsReplaced();
    void nothingListening();
    void listenerThatDoesNotAnswer();
    void listenerThatHangsUp();
    void anotherUserIsNotHeard();

private:
    QString Socket() const { return dir_->filePath(QStringLiteral("list.socket")); }
    // Sends `folders` from another thread while this one serves the server.
    HandOverClient::Outcome SendServed(const QByteArrayList& folders, int timeoutMs);

    std::unique_ptr<QTemporaryDir> dir_;
};

namespace {

// Connects to `path` as a bare socket, sends `message` and waits up to
// `timeoutMs` for a byte; the byte, or 0 when none came.
char RawExchange(const QByteArray& path, const QByteArray& message, int timeoutMs)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // The path must fit into sun_path with a byte to spare: the closing zero is not copied but
    // comes from the cleared address.
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    char answer = 0;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::write(fd, message.constData(), size_t(message.size())) == message.size()) {
        // poll() also returns 1 when the other side hangs up; read() then gets 0 bytes and the
        // answer is 0.
        pollfd wait = {fd, POLLIN, 0};
        if (::poll(&wait, 1, timeoutMs) == 1 && ::read(fd, &answer, 1) != 1)
            answer = 0;
    }
    ::close(fd);
    return answer;
}

} // namespace

void TestHandOver::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

// Send() blocks, and the server under test lives in this thread and needs its event loop, so the
// two run side by side. The lambda may hold references because this function does not return
// before the send is done.
HandOverClient::Outcome TestHandOver::SendServed(const QByteArrayList& folders, int timeoutMs)
{
    std::future<HandOverClient::Outcome> sent = std::async(
        std::launch::async, [&] { return HandOverClient::Send(Socket(), folders, timeoutMs); });
    while (sent.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents();
    return sent.get();
}

void TestHandOver::messageRoundTrip_data()
{
    QTest::addColumn<QByteArrayList>("folders");
    QTest::newRow("none: raise only") << QByteArrayList{};
    QTest::newRow("one") << QByteArrayList{"/home/ann/work"};
    QTest::newRow("not UTF-8, blanks, quotes, a new line")
        << QByteArrayList{"/srv/caf\xe9", "/a b/\"c\"", "/line\nbreak", "/"};
    // 70001 bytes, more than a 16-bit length can tell (65535), with a short folder after it to
    // show that the next one is still found.
    QTest::newRow("long") << QByteArrayList{"/" + QByteArray(70000, 'x'), "/y"};
}

void TestHandOver::messageRoundTrip()
{
    QFETCH(QByteArrayList, folders);
    // The bytes after the message stand for the start of a following one: Decode() must take its
    // own part out of the buffer and leave "next".
    QByteArray buffer = HandOverMessage::Encode(folders) + "next";
    // Starts with the wrong answer, so the check below shows that Decode() sets it.
    bool malformed = true;
    QCOMPARE(HandOverMessage::Decode(buffer, &malformed), std::optional(folders));
    QVERIFY(!malformed);
    QCOMPARE(buffer, QByteArray("next"));
}

void TestHandOver::messageArrivesInPieces()
{
    const QByteArray whole = HandOverMessage::Encode({"/one", "/two/caf\xe9"});
    // Cuts the message at each length from 0 to one byte short of the whole. Such a part is
    // incomplete, not malformed, and must stay in the buffer untouched so the rest can be appended
    // to it.
    for (qsizetype size = 0; size < whole.size(); ++size) {
        QByteArray part = whole.left(size);
        bool malformed = true;
        QVERIFY2(!HandOverMessage::Decode(part, &malformed), qPrintable(QString::number(size)));
        QVERIFY(!malformed);
        QCOMPARE(part, whole.left(size));
    }
}

void TestHandOver::foreignBytesAreRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("another program's") << QByteArray("GET / HTTP/1.0\r\n\r\n");
    // The last four bytes of an empty message give way to two numbers, 1 and 0x7fffffff: one
    // folder of 2147483647 bytes. Decode() has to refuse that length at once and not wait for the
    // bytes. The size 8 is given because the literal begins with zero bytes.
    QByteArray huge = HandOverMessage::Encode({}).chopped(4);
    huge += QByteArray("\x00\x00\x00\x01\x7f\xff\xff\xff", 8);
    QTest::newRow("a length beyond the limit") << huge;
}

void TestHandOver::foreignBytesAreRefused()
{
    QFETCH(QByteArray, bytes);
    bool malformed = false;
    QVERIFY(!HandOverMessage::Decode(bytes, &malformed));
    QVERIFY(malformed);
}

void TestHandOver::clientGetsTheAnswer_data()
{
    QTest::addColumn<QByteArrayList>("folders");
    QTest::newRow("raise only") << QByteArrayList{};
    QTest::newRow("folders") << QByteArrayList{"/srv/caf\xe9", "/home"};
}

void TestHandOver::clientGetsTheAnswer()
{
    QFETCH(QByteArrayList, folders);
    QList<QByteArrayList> handled;
    HandOverServer server([&](const QByteArrayList& received) { handled.append(received); });
    QVERIFY2(server.Listen(Socket()), qPrintable(server.ErrorText()));
    // Only the user may reach it.
    struct stat st;
    QVERIFY(::stat(QFile::encodeName(Socket()).constData(), &st) == 0);
    // No bit for group or others: 0600 passes, 0755 would leave 055.
    QCOMPARE(st.st_mode & 077, 0u);

    QCOMPARE(SendServed(folders, 5000), HandOverClient::Outcome::Received);
    // The client may have its answer before the handler has run, so the check keeps serving events
    // until it has.
    QTRY_COMPARE(handled, QList<QByteArrayList>{folders});
    QCOMPARE(SendServed({"/again"}, 5000), HandOverClient::Outcome::Received);
    QTRY_COMPARE(handled.size(), 2);
    QCOMPARE(handled.last(), QByteArrayList{"/again"});
}

void TestHandOver::socketLeftByAnEndedProgramIsReplaced()
{
    // A bound socket whose program is gone: the file stays, no one listens.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(Socket());
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    QVERIFY(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    ::close(fd);
    QVERIFY(QFile::exists(Socket()));
    // No thread has to serve here: connecting to a socket file without a listener is refused at
    // once, so Send() returns by itself.
    QCOMPARE(HandOverClient::Send(Socket(), {}, 1000), HandOverClient::Outcome::NoWindow);

    int calls = 0;
    HandOverServer server([&](const QByteArrayList&) { ++calls; });
    // bind() fails on a path that exists, so Listen() has to get the dead file out of the way
    // first.
    QVERIFY2(server.Listen(Socket()), qPrintable(server.ErrorText()));
    QCOMPARE(SendServed({}, 5000), HandOverClient::Outcome::Received);
    QTRY_COMPARE(calls, 1);
}

void TestHandOver::nothingListening()
{
    QCOMPARE(HandOverClient::Send(Socket(), {"/x"}, 1000), HandOverClient::Outcome::NoWindow);
}

void TestHandOver::listenerThatDoesNotAnswer()
{
    // This thread serves no events while the client waits: as a hung window.
    int calls = 0;
    HandOverServer server([&](const QByteArrayList&) { ++calls; });
    QVERIFY(server.Listen(Socket()));
    QElapsedTimer waited;
    waited.start();
    // The system completes the connection through the listen queue without the server's help, so
    // the client gets through and then waits in vain: NoAnswer, where a missing listener gives
    // NoWindow.
    QCOMPARE(HandOverClient::Send(Socket(), {"/x"}, 500), HandOverClient::Outcome::NoAnswer);
    // Leaves 100 ms of slack under the 500 for coarse timers; an earlier return would mean that
    // the client did not wait.
    QVERIFY(waited.elapsed() >= 400);
}

void TestHandOver::listenerThatHangsUp()
{
    // As a window that ends while the start waits for it.
    QLocalServer ending;
    QVERIFY(ending.listen(Socket()));
    connect(&ending, &QLocalServer::newConnection, &ending, [&] {
        while (QLocalSocket* socket = ending.nextPendingConnection()) {
            socket->abort();
            socket->deleteLater();
        }
    });
    QElapsedTimer waited;
    waited.start();
    QCOMPARE(SendServed({"/x"}, 5000), HandOverClient::Outcome::NoWindow);
    // Well under the 5000 ms given to Send(): the hang-up itself ended the wait, not the timeout.
    QVERIFY(waited.elapsed() < 4000);
}

void TestHandOver::anotherUserIsNotHeard()
{
    if (::geteuid() != 0)
        QSKIP("needs root, to connect as another user");
    int calls = 0;
    HandOverServer server([&](const QByteArrayList&) { ++calls; });
    QVERIFY(server.Listen(Socket()));
    // A folder and a socket that anyone may reach, as a careless system
    // might leave them: the peer's own user is what keeps others out.
    QVERIFY(::chmod(QFile::encodeName(dir_->path()).constData(), 0755) == 0);
    QVERIFY(::chmod(QFile::encodeName(Socket()).constData(), 0777) == 0);
    const QByteArray message = HandOverMessage::Encode({"/tmp"});
    const QByteArray path = QFile::encodeName(Socket());
    // The child connects and sends while this thread is blocked waiting for
    // it; the connection waits in the server's queue until it is served.
    const QString result = RunUnprivileged([&] {
        // No answer can come yet, as the server's thread is blocked; whether the message is
        // refused shows below, once events are served.
        const char answer = RawExchange(path, message, 300);
        return answer == 0 ? QString() : QStringLiteral("answered: %1").arg(answer);
    });
    QVERIFY2(result.isEmpty(), qPrintable(result));
    // Serves the connection left in the queue, long enough for a wrongly accepted message to reach
    // the handler.
    QTest::qWait(300);
    QCOMPARE(calls, 0);
    // The same bytes from this user are heard.
    std::future<char> own =
        std::async(std::launch::async, [&] { return RawExchange(path, message, 5000); });
    while (own.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents();
    QCOMPARE(own.get(), HandOverMessage::Received);
    QTRY_COMPARE(calls, 1);
}

QTEST_GUILESS_MAIN(TestHandOver)
#include "tst_HandOver.moc"
