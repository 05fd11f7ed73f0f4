/*
 * Checks how starts of the program on one serial port find each other through a lock file and a
 * Unix-domain socket. FindInstancePlace picks a private directory and derives both paths from the
 * port; ForwardOrListen then either becomes the running instance or hands its command line to the
 * one that holds the lock. The tests play both sides in one process: where a call waits for an
 * answer, it runs on a second thread while the test accepts, reads and replies. The remaining
 * tests cover message decoding, naming by device, the choice of directory and the status query.
 */
#include "app/instance_socket_posix.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <future>
#include <string>
#include <tuple>

#include "app/remote_command.h"
#include "platform/file_io.h"
#include "scratch_directory.h"

namespace {

// The clock that the deadlines in the messages are measured on. It runs from a common start for
// the whole machine and does not jump when the time of day is set, so sender and receiver can
// compare values.
uint64_t MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

std::string UserDirectory(const std::string& root, const char* prefix = "") {
    return root + "/" + prefix + std::to_string(geteuid());
}

// Each test gets places of its own: a fake /run/user and a fake /tmp, and a port (a plain
// file standing for the device).
class InstanceSocketTest : public testing::Test {
protected:
    void SetUp() override {
        runUser = dir.Path("run");
        tmp = dir.Path("tmp");
        ASSERT_EQ(mkdir(runUser.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(tmp.c_str(), 0777), 0);
        // Stores pointers into the two member strings, so runUser and tmp must not be changed once
        // this is set.
        places = InstancePlaces{runUser.c_str(), tmp.c_str()};
        port = dir.Path("ttyA");
        WriteWholeFile(port.c_str(), {});
    }
    // Runs for tests that never started an instance and for those that already released it, so
    // ReleaseInstance has to accept both an untouched and a released InstanceSocket.
    void TearDown() override { ReleaseInstance(running); }

    // Works out the directory and paths for a port without listening yet. It uses EXPECT because
    // ASSERT needs a function that returns void; on failure the caller goes on with whatever was
    // filled in.
    InstanceSocket Find(const std::string& portName) {
        InstanceSocket instance;
        char error[256] = "";
        EXPECT_TRUE(FindInstancePlace(places, portName.c_str(), instance, error, sizeof error)) << error;
        return instance;
    }

    // Treats Failed as a test failure, so a test that expects Failed has to call ForwardOrListen
    // itself.
    InstanceStart Start(InstanceSocket& instance, const char* commandLine, bool forwardOnly,
                        InstanceAnswer& answer) {
        char error[256] = "";
        const InstanceStart start = ForwardOrListen(instance, commandLine, forwardOnly, answer, error, sizeof error);
        EXPECT_NE(start, InstanceStart::Failed) << error;
        return start;
    }

    void StartRunning() {
        running = Find(port);
        InstanceAnswer ignored;
        ASSERT_EQ(Start(running, "", false, ignored), InstanceStart::Running);
    }

    // The running side: accepts the next connection and reads its message.
    RemoteCommandVerdict ReceiveNext(char (&text)[kCommandLineLimit + 1], int& connection) {
        // Gives up after five seconds, so that a sender that never connects fails the test instead
        // of hanging it. In that case, as when the accept fails, the verdict is Refused and
        // connection is not a usable descriptor; otherwise the caller has to close it.
        pollfd waiting{running.listener, POLLIN, 0};
        if (poll(&waiting, 1, 5000) != 1) {
            return RemoteCommandVerdict::Refused;
        }
        connection = AcceptSameUser(running);
        if (connection < 0) {
            return RemoteCommandVerdict::Refused;
        }
        // A connection can be accepted before its message has been sent, so wait for the data as
        // well.
        pollfd readable{connection, POLLIN, 0};
        poll(&readable, 1, 5000);
        InstanceRequest request;
        return ReceiveRemoteCommand(connection, text, request);
    }

    // Sends raw bytes as one message to the running side, as a foreign program could.
    int SendRaw(const std::string& bytes) {
        // A SOCK_SEQPACKET socket keeps message boundaries, so one send arrives as one message.
        // Connecting and sending need only the listener's queue, not an accept, which lets a test
        // call SendRaw and then ReceiveNext on the same thread. The caller closes the returned
        // descriptor.
        const int connection = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, running.socketPath);
        EXPECT_EQ(connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(send(connection, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        return connection;
    }

    // Builds the eight-byte header, tag then byte count in the machine's own byte order, and
    // appends the data. The count is what the message claims and may differ from the size of the
    // data, which the cases below make use of.
    static std::string Message(uint32_t tag, uint32_t byteCount, const std::string& data) {
        std::string bytes(8, '\0');
        std::memcpy(bytes.data(), &tag, 4);
        std::memcpy(bytes.data() + 4, &byteCount, 4);
        return bytes + data;
    }

    // Puts the deadline before the text as eight bytes, lowest first: 0x0102 becomes 02 01 and six
    // zero bytes. The byte count in the header covers these eight as well as the text.
    static std::string Timed(uint64_t deadlineMs, const std::string& text) {
        std::string data;
        for (int i = 0; i < 8; ++i) {
            data += static_cast<char>(deadlineMs >> (8 * i) & 0xFF);
        }
        return Message(REMOTE_COMMAND_DEADLINE_TAG, static_cast<uint32_t>(8 + text.size()), data + text);
    }

    ScratchDirectory dir;
    std::string runUser;
    std::string tmp;
    std::string port;
    InstancePlaces places{};
    InstanceSocket running;
};

TEST_F(InstanceSocketTest, ASecondStartHandsItsCommandLineOverAndLearnsWhomItReached) {
    StartRunning();
    // The second start blocks until it is answered, so it needs a thread of its own. With a
    // deferred launch it would begin only at get(), after ReceiveNext had already waited in vain.
    auto second = std::async(std::launch::async, [this] {
        InstanceSocket instance = Find(port);
        InstanceAnswer answer;
        const InstanceStart start = Start(instance, "/of=second.dat /ch=1", false, answer);
        return std::make_pair(start, answer);
    });
    char text[kCommandLineLimit + 1];
    int connection = -1;
    ASSERT_EQ(ReceiveNext(text, connection), RemoteCommandVerdict::Accepted);
    EXPECT_STREQ(text, "/of=second.dat /ch=1");
    InstanceAnswer identity;
    identity.parsed = true;
    // Not this process's own id but one made up for the reply, so that finding it on the other
    // side shows it came from the answer.
    identity.processId = 4242;
    std::strcpy(identity.port, running.port);
    std::strcpy(identity.folder, "/srv/station");
    AnswerRemoteCommand(connection, identity);
    close(connection);
    const auto [start, answer] = second.get();
    EXPECT_EQ(start, InstanceStart::Forwarded);
    EXPECT_TRUE(answer.parsed);
    EXPECT_EQ(answer.processId, 4242u);
    EXPECT_EQ(std::string(answer.port), port);
    EXPECT_STREQ(answer.folder, "/srv/station");
}

// A stopped or busy instance still holds its lock: a second start says it does not answer,
// touches nothing of it, and its command line is not applied when that instance wakes.
TEST_F(InstanceSocketTest, AnInstanceThatDoesNotAnswerIsLeftAloneAndGetsNothingLate) {
    StartRunning();
    struct stat before;
    ASSERT_EQ(lstat(running.socketPath, &before), 0);
    InstanceSocket second = Find(port);
    InstanceAnswer answer;
    // Nobody accepts the connection, so this returns only after the start has given up waiting.
    // Both instances live in this process, which is why the holder's id is getpid().
    EXPECT_EQ(Start(second, "/quit", true, answer), InstanceStart::NotAnswering);
    EXPECT_EQ(answer.processId, static_cast<uint32_t>(getpid()));
    EXPECT_EQ(second.listener, -1);
    struct stat after;
    ASSERT_EQ(lstat(running.socketPath, &after), 0);
    // The same inode means that the socket was not removed and made anew under its old name.
    EXPECT_EQ(after.st_ino, before.st_ino);
    // The instance wakes: the waiting message has passed its deadline.
    char text[kCommandLineLimit + 1] = "";
    int connection = -1;
    // The message stayed in the listener's queue after its sender gave up. The deadline it carries
    // is what keeps the late "/quit" from being carried out, and the text buffer stays empty.
    EXPECT_EQ(ReceiveNext(text, connection), RemoteCommandVerdict::Expired);
    EXPECT_STREQ(text, "");
    close(connection);
}

TEST_F(InstanceSocketTest, AStartThatOnlyForwardsFindsNothingRunningAndMakesNothing) {
    InstanceSocket instance = Find(port);
    InstanceAnswer answer;
    EXPECT_EQ(Start(instance, "/quit", true, answer), InstanceStart::NothingRunning);
    EXPECT_FALSE(PathExists(instance.lockPath));
    EXPECT_FALSE(PathExists(instance.socketPath));
    // An instance that ran and ended leaves its lock file: free, it means nothing runs.
    StartRunning();
    // Removes the socket but leaves the lock file, so a start must judge by whether the lock is
    // held and not by whether the file exists.
    ReleaseInstance(running);
    EXPECT_FALSE(PathExists(running.socketPath));
    EXPECT_EQ(Start(instance, "/quit", true, answer), InstanceStart::NothingRunning);
    EXPECT_FALSE(PathExists(instance.socketPath));
}

TEST_F(InstanceSocketTest, ASocketLeftByAKilledInstanceIsReplaced) {
    InstanceSocket killed = Find(port);
    InstanceAnswer answer;
    ASSERT_EQ(Start(killed, "", false, answer), InstanceStart::Running);
    // Closing the descriptors by hand, without ReleaseInstance, leaves what a killed process
    // leaves: the lock is free, but the socket's name is still in the directory. A bind to that
    // name would fail until it is removed.
    close(killed.listener);  // its process ended without removing the socket
    close(killed.lockFile);
    ASSERT_TRUE(PathExists(killed.socketPath));

    StartRunning();
    // What is sent to the socket's name now reaches the new listener.
    const int sender = SendRaw(Message(REMOTE_COMMAND_TAG, 5, "/ch=1"));
    char text[kCommandLineLimit + 1] = "";
    int connection = -1;
    EXPECT_EQ(ReceiveNext(text, connection), RemoteCommandVerdict::Accepted);
    EXPECT_STREQ(text, "/ch=1");
    close(connection);
    close(sender);
}

TEST_F(InstanceSocketTest, SomethingElseUnderTheSocketsNameIsNotRemoved) {
    running = Find(port);
    // An ordinary file where the socket belongs. Only a socket may be cleared away to make room;
    // the three bytes must still be there after the start has failed.
    WriteWholeFile(running.socketPath, {1, 2, 3});
    InstanceAnswer answer;
    char error[256] = "";
    EXPECT_EQ(ForwardOrListen(running, "", false, answer, error, sizeof error), InstanceStart::Failed);
    EXPECT_NE(std::string(error).find("is not a socket"), std::string::npos) << error;
    EXPECT_EQ(ReadWholeFile(running.socketPath).size(), 3u);
}

TEST_F(InstanceSocketTest, MessagesAreReadAsAForwardedWindowMessageIs) {
    StartRunning();
    struct Case {
        std::string bytes;
        RemoteCommandVerdict verdict;
        std::string text;
    };
    const std::string longText(1000, 'a');
    const uint64_t now = MonotonicMs();
    // The limit is 255 characters of text, not counting the deadline's eight bytes. "/ch=1 /of="
    // is 10 characters long: with 245 more the text just fits and is kept whole, with 246 it is
    // one too long and the cut option goes, together with the space before it. The claimed byte
    // count may exceed what was sent; the text then ends where the data ends.
    const Case cases[] = {
        {Message(REMOTE_COMMAND_TAG, 6, "/quit "), RemoteCommandVerdict::Accepted, "/quit "},
        {Message(0, 5, "/quit"), RemoteCommandVerdict::Refused, ""},  // a foreign tag
        // Beyond 255 characters, the option that the bound cuts is dropped with all after it.
        {Message(REMOTE_COMMAND_TAG, 1000, longText), RemoteCommandVerdict::Accepted, ""},
        {Message(REMOTE_COMMAND_TAG, 1006, "/ch=1 " + longText), RemoteCommandVerdict::Accepted, "/ch=1"},
        {Message(REMOTE_COMMAND_TAG, 256, "/ch=1 /of=" + longText.substr(0, 246)), RemoteCommandVerdict::Accepted,
         "/ch=1"},
        {Message(REMOTE_COMMAND_TAG, 100, "/ch=1"), RemoteCommandVerdict::Accepted, "/ch=1"},  // fewer bytes
        {Message(REMOTE_COMMAND_TAG, 9, std::string("/ch=1\0/qu", 9)), RemoteCommandVerdict::Accepted,
         "/ch=1"},                                                         // a zero byte ends it
        {std::string("\x63\x6d", 2), RemoteCommandVerdict::Refused, ""},  // no whole header
        {Timed(now + 60000, "/ch=1"), RemoteCommandVerdict::Accepted, "/ch=1"},
        {Timed(now - 1, "/quit"), RemoteCommandVerdict::Expired, ""},
        {Timed(now + 60000, "/ch=1 /of=" + longText.substr(0, 245)), RemoteCommandVerdict::Accepted,
         "/ch=1 /of=" + longText.substr(0, 245)},
        {Timed(now + 60000, "/ch=1 /of=" + longText.substr(0, 246)), RemoteCommandVerdict::Accepted, "/ch=1"},
        {Message(REMOTE_COMMAND_DEADLINE_TAG, 4, std::string(4, '\xff')), RemoteCommandVerdict::Refused, ""},
    };
    for (const Case& c : cases) {
        const int sender = SendRaw(c.bytes);
        char text[kCommandLineLimit + 1] = "";
        int connection = -1;
        EXPECT_EQ(ReceiveNext(text, connection), c.verdict);
        EXPECT_EQ(std::string(text), c.text);
        // A refused or expired message still leaves an open connection, because the sender is to
        // be told that its message was not taken.
        ASSERT_GE(connection, 0);
        InstanceAnswer identity;
        identity.parsed = c.verdict == RemoteCommandVerdict::Accepted;
        AnswerRemoteCommand(connection, identity);
        char reply[kLargestAnswer];
        const ssize_t length = recv(sender, reply, sizeof reply, 0);
        InstanceAnswer answer;
        // Set to the opposite of what is expected, so that a decoder that leaves the field alone
        // is caught.
        answer.parsed = !identity.parsed;
        ASSERT_GT(length, 0);
        EXPECT_TRUE(DecodeInstanceAnswer(reply, static_cast<size_t>(length), answer));
        EXPECT_EQ(answer.parsed, identity.parsed);
        close(connection);
        close(sender);
    }
}

// One instance per port: two ports run side by side, and each start reaches its own port's.
TEST_F(InstanceSocketTest, EachPortHasAnInstanceOfItsOwn) {
    StartRunning();
    const std::string otherPort = dir.Path("ttyB");
    WriteWholeFile(otherPort.c_str(), {});
    InstanceSocket other = Find(otherPort);
    InstanceAnswer answer;
    EXPECT_EQ(Start(other, "", false, answer), InstanceStart::Running);
    EXPECT_STRNE(other.socketPath, running.socketPath);
    EXPECT_STRNE(other.lockPath, running.lockPath);
    // TearDown releases only the running member, so this second instance has to be released here.
    ReleaseInstance(other);
}

TEST_F(InstanceSocketTest, TheNamesAreKeyedOnThePortsDevice) {
    const std::string link = dir.Path("by-id-link");
    ASSERT_EQ(symlink(port.c_str(), link.c_str()), 0);
    const std::string chained = dir.Path("chained");
    ASSERT_EQ(symlink(link.c_str(), chained.c_str()), 0);
    const InstanceSocket direct = Find(port);
    EXPECT_EQ(std::string(direct.port), port);
    // Links to the same device name one port.
    for (const std::string& name : {link, chained}) {
        const InstanceSocket linked = Find(name);
        EXPECT_STREQ(linked.port, direct.port) << name;
        EXPECT_STREQ(linked.socketPath, direct.socketPath) << name;
        EXPECT_STREQ(linked.lockPath, direct.lockPath) << name;
    }
    // A name that does not exist is taken as given; two devices with one last name differ.
    const std::string missing = dir.Path("sub/ttyA");
    const InstanceSocket absent = Find(missing);
    EXPECT_EQ(std::string(absent.port), missing);
    EXPECT_STRNE(absent.socketPath, direct.socketPath);
    // "COM1" is the first built-in port.
    const InstanceSocket builtIn = Find("COM1");
    char resolved[PATH_MAX];
    // The expected name is resolved in the same way, so the test holds on machines with and
    // without this device.
    EXPECT_STREQ(builtIn.port, realpath("/dev/ttyS0", resolved) != nullptr ? resolved : "/dev/ttyS0");
    // A long name keeps the socket's path within a Unix-domain address, readable and unique.
    const std::string directory = dir.Path("");
    // Exactly kPortNameLimit - 1 characters in all, and longerStill has one more. The socket's
    // name has room for only part of either, so the difference in the last character must reach it
    // in some other way than by the readable part.
    const std::string longName = directory + std::string(kPortNameLimit - 1 - directory.size(), 'x');
    const InstanceSocket longer = Find(longName);
    const InstanceSocket longerStill = Find(longName + "y");
    EXPECT_LT(std::strlen(longer.socketPath), kInstancePathCapacity);
    EXPECT_NE(std::string(longer.socketPath).find("/velmar-xxxx"), std::string::npos) << longer.socketPath;
    EXPECT_STRNE(longer.socketPath, longerStill.socketPath);
    EXPECT_EQ(std::string(direct.socketPath).rfind(direct.directory, 0), 0u);
}

// The place depends on the file system alone: the session's runtime directory when it is a
// private directory of this user, else the fallback under the temporary directory.
TEST_F(InstanceSocketTest, ThePlaceIsTheRuntimeDirectoryWhenItIsPrivate) {
    const std::string runtime = UserDirectory(runUser);
    const std::string fallback = UserDirectory(tmp, "velmar-");
    const std::string elsewhere = dir.Path("elsewhere");
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
    struct Case {
        const char* name;
        enum { Missing, Directory, File, Link } kind;
        mode_t mode;
        bool otherOwner;
        bool runtimeChosen;
    };
    // A directory counts as private when it is a real directory, belongs to this user and gives
    // group and others no permission bit at all; the right to enter alone (0710, 0701) rules it
    // out. The owner's own bits may be fewer, as 0500 shows.
    const Case cases[] = {
        {"missing", Case::Missing, 0, false, false},
        {"private", Case::Directory, 0700, false, true},
        {"ownerOnlyReadable", Case::Directory, 0500, false, true},
        {"groupMayEnter", Case::Directory, 0710, false, false},
        {"othersMayEnter", Case::Directory, 0701, false, false},
        {"open", Case::Directory, 0755, false, false},
        {"someoneElses", Case::Directory, 0700, true, false},
        {"aFile", Case::File, 0600, false, false},
        {"aLinkToAPrivateDirectory", Case::Link, 0700, false, false},
    };
    // XDG_RUNTIME_DIR plays no part, whatever it says.
    setenv("XDG_RUNTIME_DIR", elsewhere.c_str(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from nothing. For a link, remove_all deletes the link and leaves its
        // target, so elsewhere survives for the next use.
        std::filesystem::remove_all(runtime);
        switch (c.kind) {
            case Case::Missing:
                break;
            case Case::Directory:
                ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
                break;
            case Case::File:
                WriteWholeFile(runtime.c_str(), {});
                break;
            case Case::Link:
                ASSERT_EQ(symlink(elsewhere.c_str(), runtime.c_str()), 0);
                break;
        }
        // mkdir's mode is reduced by the umask, so chmod sets the exact one. A link is left out
        // because chmod would follow it and change elsewhere instead.
        if (c.kind != Case::Missing && c.kind != Case::Link) {
            ASSERT_EQ(chmod(runtime.c_str(), c.mode), 0);
        }
        if (c.otherOwner && chown(runtime.c_str(), geteuid() + 1, static_cast<gid_t>(-1)) != 0) {
            continue;  // only a privileged run can give it away
        }
        const InstanceSocket instance = Find(port);
        EXPECT_EQ(std::string(instance.directory), c.runtimeChosen ? runtime : fallback);
    }
    unsetenv("XDG_RUNTIME_DIR");
    struct stat status;
    // The test never makes this directory itself; the cases that fell back did, and it has to be
    // closed to everyone else.
    ASSERT_EQ(lstat(fallback.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

// A user without a session's runtime directory (the system service's) uses the service's
// runtime directory when it is a private directory of this user; the session's comes first.
TEST_F(InstanceSocketTest, TheServicesRuntimeDirectoryComesBeforeTheFallback) {
    const std::string runtime = UserDirectory(runUser);
    const std::string fallback = UserDirectory(tmp, "velmar-");
    const std::string service = dir.Path("run-velmar");
    const std::string elsewhere = dir.Path("elsewhere");
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
    // Consulted only when the session's directory is not usable. The pointer refers to a local
    // string, so places must not be used after this test's body.
    places.serviceDirectory = service.c_str();
    struct Case {
        const char* name;
        bool sessionDirectory;
        enum { Missing, Directory, Link } kind;
        mode_t mode;
        bool otherOwner;
        const std::string& chosen;
    };
    // In the first case both directories exist and are private, and the session's wins. In the
    // others the session's is absent, so the result depends on the service's directory alone.
    const Case cases[] = {
        {"sessionFirst", true, Case::Directory, 0700, false, runtime},
        {"private", false, Case::Directory, 0700, false, service},
        {"missing", false, Case::Missing, 0, false, fallback},
        {"open", false, Case::Directory, 0755, false, fallback},
        {"groupMayEnter", false, Case::Directory, 0750, false, fallback},
        {"someoneElses", false, Case::Directory, 0700, true, fallback},
        {"aLinkToAPrivateDirectory", false, Case::Link, 0700, false, fallback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(runtime);
        std::filesystem::remove_all(service);
        if (c.sessionDirectory) {
            ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
        }
        if (c.kind == Case::Directory) {
            ASSERT_EQ(mkdir(service.c_str(), 0700), 0);
            ASSERT_EQ(chmod(service.c_str(), c.mode), 0);
        } else if (c.kind == Case::Link) {
            ASSERT_EQ(symlink(elsewhere.c_str(), service.c_str()), 0);
        }
        if (c.otherOwner && chown(service.c_str(), geteuid() + 1, static_cast<gid_t>(-1)) != 0) {
            continue;  // only a privileged run can give it away
        }
        const InstanceSocket instance = Find(port);
        EXPECT_EQ(std::string(instance.directory), c.chosen);
    }
}

// "velmar --status": nothing running makes nothing; the running instance is asked, answers
// with its text, and the asker learns its process.
TEST_F(InstanceSocketTest, AStatusQueryReachesTheRunningInstanceOnly) {
    InstanceSocket asker = Find(port);
    char text[kInfoTextSize];
    uint32_t processId = 99;
    EXPECT_EQ(AskInstanceStatus(asker, text, processId), StatusAnswer::NothingRunning);
    struct stat status;
    EXPECT_NE(lstat(asker.lockPath, &status), 0) << "the query made a lock file";

    StartRunning();
    auto query = std::async(std::launch::async, [this] {
        InstanceSocket instance = Find(port);
        char answer[kInfoTextSize];
        uint32_t holder = 0;
        const StatusAnswer result = AskInstanceStatus(instance, answer, holder);
        return std::make_tuple(result, std::string(answer), holder);
    });
    // Done step by step here because ReceiveNext discards the kind of request, which is what this
    // test is about.
    pollfd waiting{running.listener, POLLIN, 0};
    ASSERT_EQ(poll(&waiting, 1, 5000), 1);
    const int connection = AcceptSameUser(running);
    ASSERT_GE(connection, 0);
    pollfd readable{connection, POLLIN, 0};
    ASSERT_EQ(poll(&readable, 1, 5000), 1);
    // A status query carries no command line, so it must be accepted without writing to this
    // buffer. The request starts out as the other kind, so that the change to Status is seen.
    char command[kCommandLineLimit + 1] = "untouched";
    InstanceRequest request = InstanceRequest::CommandLine;
    EXPECT_EQ(ReceiveRemoteCommand(connection, command, request), RemoteCommandVerdict::Accepted);
    EXPECT_EQ(request, InstanceRequest::Status);
    EXPECT_STREQ(command, "untouched");
    AnswerStatusQuery(connection, "Cmd line: \"/dec=6\"\r\nFrames decoded: 12\r\n");
    close(connection);
    const auto [result, answer, holder] = query.get();
    EXPECT_EQ(result, StatusAnswer::Answered);
    EXPECT_EQ(answer, "Cmd line: \"/dec=6\"\r\nFrames decoded: 12\r\n");
    EXPECT_EQ(holder, static_cast<uint32_t>(getpid()));

    // A running instance that never answers is said to be so, in time.
    auto unanswered = std::async(std::launch::async, [this] {
        InstanceSocket instance = Find(port);
        char answer[kInfoTextSize];
        uint32_t holder = 0;
        // make_pair takes holder by reference and copies it only once both arguments are
        // evaluated, so the pair gets the id that the call has just stored.
        return std::make_pair(AskInstanceStatus(instance, answer, holder), holder);
    });
    // Nobody accepts this query, so get() returns only because the query has a time limit of its
    // own.
    const auto [silence, silentHolder] = unanswered.get();
    EXPECT_EQ(silence, StatusAnswer::NotAnswering);
    EXPECT_EQ(silentHolder, static_cast<uint32_t>(getpid()));
}

TEST_F(InstanceSocketTest, AFallbackOthersMayEnterIsRefused) {
    const std::string fallback = UserDirectory(tmp, "velmar-");
    struct Case {
        mode_t mode;
        bool accepted;
    };
    // Unlike the runtime directories, an unsuitable fallback has nothing after it, so the search
    // fails. 0600 lets nobody else in and is refused all the same: without the x bit an ordinary
    // owner cannot reach files in it.
    const Case cases[] = {{0700, true}, {0755, false}, {0710, false}, {0600, false}};
    for (const Case& c : cases) {
        std::filesystem::remove_all(fallback);
        ASSERT_EQ(mkdir(fallback.c_str(), c.mode), 0);
        ASSERT_EQ(chmod(fallback.c_str(), c.mode), 0);
        InstanceSocket instance;
        char error[256] = "";
        EXPECT_EQ(FindInstancePlace(places, port.c_str(), instance, error, sizeof error), c.accepted) << c.mode;
        // The error text is filled exactly when the place is refused, and stays empty on success.
        EXPECT_EQ(error[0] != '\0', !c.accepted) << error;
        // Gives the owner full access again, since remove_all could not look into a directory left
        // at 0600.
        chmod(fallback.c_str(), 0700);
    }
    // A link in its place is refused too, even to a private directory.
    const std::string elsewhere = dir.Path("elsewhere");
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
    std::filesystem::remove_all(fallback);
    // The link's target would pass on its own, so the refusal must come from looking at the link
    // itself and not through it.
    ASSERT_EQ(symlink(elsewhere.c_str(), fallback.c_str()), 0);
    InstanceSocket instance;
    char error[256] = "";
    EXPECT_FALSE(FindInstancePlace(places, port.c_str(), instance, error, sizeof error));
}

}  // namespace
