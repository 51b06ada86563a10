// The friend mode's invitation pop-up as private messages reach it: only "true" opens it, a
// newer invitation replaces the sender, rejecting closes it, and sending an invitation resets
// the sender's own pop-up a second later. (The two-game path through the server is in
// RoomsTest.)
#include "friends/ChatManager.h"
#include "platform/net/Network.h"
#include "tests/support/game/GameFixture.h"

using namespace platform;

namespace {

struct FriendMode : testsupport::GameFixture {
    ChatManager* cm = nullptr;
    void SetUp() override {
        GameFixture::SetUp();
        LoadScene("MenuAwal");
        Frames(1);
        cm = engine->FindObjectOfType<ChatManager>();
        ASSERT_NE(cm, nullptr);
    }
    bool PopUp() { return cm->PanelInvite && cm->PanelInvite->activeInHierarchy(); }
    void Message(const std::string& from, NetValue text) {
        cm->OnPrivateMessage(from, text, "");
        Frames(1);
    }
};

TEST_F(FriendMode, OnlyTrueOpensTheInvitationAndTheNewestSenderShows) {
    struct Case {
        NetValue message;
        bool opens;
    } cases[] = {{ToNetValue("halo"), false}, {ToNetValue("True"), false}, {ToNetValue(1), false}, {ToNetValue(true), false},
                 {ToNetValue("true"), true}};
    for (auto& c : cases) {
        SCOPED_TRACE(Describe(c.message));
        Message("Andi", c.message);
        EXPECT_EQ(PopUp(), c.opens);
        cm->OnCLick_Tolak();
        Frames(1);
    }
    Message("Andi", ToNetValue("true"));
    Message("Cici", ToNetValue("true"));
    ASSERT_TRUE(PopUp());
    EXPECT_EQ(cm->textSender->text, "Cici");
    EXPECT_EQ(cm->senderInvite, "Cici");
}

TEST_F(FriendMode, RejectClosesAndSendingResetsAfterOneSecond) {
    Message("Andi", ToNetValue("true"));
    ASSERT_TRUE(PopUp());
    Run("press ChatManager.OnCLick_Tolak");
    EXPECT_FALSE(PopUp());
    EXPECT_EQ(cm->inviteShow, "false");
    Frames(30);
    EXPECT_FALSE(PopUp()) << "a rejected invitation stays closed";

    // The inviter's own pop-up (whatever opened it) closes one second after it sends.
    Message("Budi", ToNetValue("true"));
    ASSERT_TRUE(PopUp());
    cm->SndPrivateMessage();
    Frames((int)(0.9 / dt));
    EXPECT_TRUE(PopUp());
    Frames((int)(0.2 / dt) + 1);
    EXPECT_FALSE(PopUp());
    EXPECT_EQ(cm->inviteShow, "false");
}

}  // namespace
