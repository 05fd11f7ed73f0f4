#include "app/instance_socket_posix.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>

#include "app/remote_command.h"
#include "platform/file_io.h"
#include "scratch_directory.h"

namespace {

// Each test gets a private runtime directory of its own.
class InstanceSocketTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(chmod(dir.Path("").c_str(), 0700), 0);
        runtime = dir.Path("");
        runtime.pop_back();  // no trailing slash
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    void TearDown() override {
        ReleaseInstance(running);
        unsetenv("XDG_RUNTIME_DIR");
    }

    InstanceSocket Find() {
        InstanceSocket instance;
        char error[256] = "";
        EXPECT_TRUE(FindInstanceDirectory(instance, error, sizeof error)) << error;
        return instance;
    }

    // The running side: accepts the next connection and reads its message.
    bool ReceiveNext(char (&text)[kCommandLineLimit + 1], int& connection) {
        pollfd waiting{running.listener, POLLIN, 0};
        if (poll(&waiting, 1, 5000) != 1) {
            return false;
        }
        connection = AcceptSameUser(running);
        if (connection < 0) {
            return false;
        }
        pollfd readable{connection, POLLIN, 0};
        poll(&readable, 1, 5000);
        return ReceiveRemoteCommand(connection, text);
    }

    // Sends raw bytes as one message to the running side, as a foreign program could.
    int SendRaw(const std::string& bytes) {
        const int connection = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, running.socketPath);
        EXPECT_EQ(connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(send(connection, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        return connection;
    }

    static std::string Message(uint32_t tag, uint32_t byteCount, const std::string& text) {
        std::string bytes(8, '\0');
        std::memcpy(bytes.data(), &tag, 4);
        std::memcpy(bytes.data() + 4, &byteCount, 4);
        return bytes + text;
    }

    ScratchDirectory dir;
    std::string runtime;
    InstanceSocket running;
};

TEST_F(InstanceSocketTest, TheFirstStartListensAndASecondHandsItsCommandLineOver) {
    running = Find();
    char error[256] = "";
    ASSERT_EQ(ForwardOrListen(running, "/of=first.dat", error, sizeof error), InstanceStart::Running)
        << error;
    EXPECT_STREQ(running.socketPath, (runtime + "/velmar.sock").c_str());

    auto second = std::async(std::launch::async, [this] {
        InstanceSocket instance = Find();
        char secondError[256] = "";
        return ForwardOrListen(instance, "/of=second.dat /ch=1", secondError, sizeof secondError);
    });
    char text[kCommandLineLimit + 1];
    int connection = -1;
    ASSERT_TRUE(ReceiveNext(text, connection));
    EXPECT_STREQ(text, "/of=second.dat /ch=1");
    AnswerRemoteCommand(connection, true);
    close(connection);
    EXPECT_EQ(second.get(), InstanceStart::Forwarded);
}

TEST_F(InstanceSocketTest, ASocketNobodyListensOnIsReplaced) {
    InstanceSocket ended = Find();
    char error[256] = "";
    ASSERT_EQ(ForwardOrListen(ended, "", error, sizeof error), InstanceStart::Running);
    close(ended.listener);  // ended without removing its socket
    ASSERT_TRUE(PathExists(ended.socketPath));

    running = Find();
    EXPECT_EQ(ForwardOrListen(running, "", error, sizeof error), InstanceStart::Running) << error;
    // What is sent to the socket's name now reaches the new listener.
    const int sender = SendRaw(Message(REMOTE_COMMAND_TAG, 5, "/ch=1"));
    char text[kCommandLineLimit + 1] = "";
    int connection = -1;
    EXPECT_TRUE(ReceiveNext(text, connection));
    EXPECT_STREQ(text, "/ch=1");
    close(connection);
    close(sender);
}

TEST_F(InstanceSocketTest, SomethingElseUnderTheSocketsNameIsNotRemoved) {
    running = Find();
    WriteWholeFile(running.socketPath, {1, 2, 3});
    char error[256] = "";
    EXPECT_EQ(ForwardOrListen(running, "", error, sizeof error), InstanceStart::Failed);
    EXPECT_NE(std::string(error).find("is not a socket"), std::string::npos) << error;
    EXPECT_EQ(ReadWholeFile(running.socketPath).size(), 3u);
}

TEST_F(InstanceSocketTest, MessagesAreReadAsAForwardedWindowMessageIs) {
    running = Find();
    char error[256] = "";
    ASSERT_EQ(ForwardOrListen(running, "", error, sizeof error), InstanceStart::Running);
    struct Case {
        std::string bytes;
        bool accepted;
        std::string text;
    };
    const std::string longText(1000, 'a');
    const Case cases[] = {
        {Message(REMOTE_COMMAND_TAG, 6, "/quit "), true, "/quit "},
        {Message(0, 5, "/quit"), false, ""},                                           // a foreign tag
        {Message(REMOTE_COMMAND_TAG, 1000, longText), true, longText.substr(0, 255)},  // cut to 255
        {Message(REMOTE_COMMAND_TAG, 100, "/ch=1"), true, "/ch=1"},  // fewer bytes than said
        {Message(REMOTE_COMMAND_TAG, 9, std::string("/ch=1\0/qu", 9)), true, "/ch=1"},  // a zero byte ends it
        {std::string("\x63\x6d", 2), false, ""},                                        // no whole header
    };
    for (const Case& c : cases) {
        const int sender = SendRaw(c.bytes);
        char text[kCommandLineLimit + 1] = "";
        int connection = -1;
        EXPECT_EQ(ReceiveNext(text, connection), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(std::string(text), c.text);
        }
        if (connection >= 0) {
            AnswerRemoteCommand(connection, c.accepted);
            uint8_t answer = 9;
            EXPECT_EQ(recv(sender, &answer, 1, 0), 1);
            EXPECT_EQ(answer, c.accepted ? 1 : 0);
            close(connection);
        }
        close(sender);
    }
}

TEST_F(InstanceSocketTest, ItsEndRemovesItsOwnSocketOnly) {
    InstanceSocket first = Find();
    char error[256] = "";
    ASSERT_EQ(ForwardOrListen(first, "", error, sizeof error), InstanceStart::Running);
    ReleaseInstance(first);
    EXPECT_FALSE(PathExists(first.socketPath));

    // A start that took over from a silent instance: the silent one's end leaves it alone.
    InstanceSocket silent = Find();
    ASSERT_EQ(ForwardOrListen(silent, "", error, sizeof error), InstanceStart::Running);
    ASSERT_EQ(unlink(silent.socketPath), 0);
    running = Find();
    ASSERT_EQ(ForwardOrListen(running, "", error, sizeof error), InstanceStart::Running);
    ReleaseInstance(silent);
    struct stat status;
    ASSERT_EQ(lstat(running.socketPath, &status), 0);
    EXPECT_EQ(status.st_ino, running.inode);
}

TEST_F(InstanceSocketTest, ADirectoryOthersMayEnterIsRefused) {
    struct Case {
        std::string directory;
        mode_t mode;
    };
    const std::string sub = runtime + "/sub";
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    const Case cases[] = {
        {sub, 0755},
        {sub, 0710},
        {"relative/dir", 0700},
        {runtime + "/missing", 0700},
        {sub + "/" + std::string(120, 'd'), 0700},  // too long for a socket address
    };
    for (const Case& c : cases) {
        ASSERT_EQ(chmod(sub.c_str(), c.mode), 0);
        if (c.directory.size() > sub.size() + 100) {
            ASSERT_EQ(mkdir(c.directory.c_str(), 0700), 0);
        }
        setenv("XDG_RUNTIME_DIR", c.directory.c_str(), 1);
        InstanceSocket instance;
        char error[256] = "";
        EXPECT_FALSE(FindInstanceDirectory(instance, error, sizeof error)) << c.directory;
        EXPECT_NE(error[0], '\0');
    }
    chmod(sub.c_str(), 0700);
}

}  // namespace
