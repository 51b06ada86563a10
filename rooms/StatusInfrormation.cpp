/*
 * Runs two loops while connected: one publishes the ping every 10 seconds, the other redraws from
 * the published property every 5, so a value may be shown twice.
 */
#include "rooms/StatusInfrormation.h"
#include "platform/core/Statics.h"
#include "platform/net/Network.h"

using namespace platform;

void StatusInfrormation::Start() {
    ParseHtmlColor("#47FF00FF", green);
    ParseHtmlColor("#E5FF00FF", yellow);
    ParseHtmlColor("#FF0000FF", red);
    StartCoroutine(SetPing());
    StartCoroutine(ShowPing());
    if (panelSignal) panelSignal->SetActive(Net::IsConnected());
}

Routine StatusInfrormation::SetPing() {
    for (;;) {
        // Being offline ends the loop for good; only another Start launches it again here.
        if (!Net::IsConnected()) co_return;
        m_playercusTomProperties["Ping"] = (int32_t)Net::GetPing();
        Net::LocalPlayer()->SetCustomProperties(m_playercusTomProperties);
        co_await WaitForSeconds(10);
    }
}

Routine StatusInfrormation::ShowPing() {
    for (;;) {
        if (!Net::IsConnected()) co_return;
        int p = GetInt(Net::LocalPlayer()->customProperties(), "Ping");
        // 100 is still green, 101 to 299 yellow, 300 and up red; the signal objects below use the
        // same limits, so just one is switched on.
        Color c = p <= 100 ? green : p <= 299 ? yellow : red;
        if (auto* t = PlayerPing()) {
            t->text = std::to_string(p) + "ms";
            t->color = c;
        }
        if (signalgreen) signalgreen->SetActive(p <= 100);
        if (signalyellow) signalyellow->SetActive(p > 100 && p <= 299);
        if (signalred) signalred->SetActive(p > 299);
        co_await WaitForSeconds(5);
    }
}
