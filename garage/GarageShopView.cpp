/*
 * Compares the selected car with shopCar after each frame's updates, switching the controls only
 * when their state differs.
 */
#include "garage/GarageShopView.h"
#include "garage/CarSelect.h"

using namespace platform;

void GarageShopView::LateUpdate() {
    bool shop = CarSelect::instan && CarSelect::instan->carIndex == shopCar;
    if (useButton && useButton->activeSelf() == shop) useButton->SetActive(!shop);
    if (shopPanel && shopPanel->activeSelf() != shop) shopPanel->SetActive(shop);
}

