/*
 * Moves the mailslots into the coordinator window and that window into the frame, leaving
 * mailslots null.
 */
#include "app/coord_app.h"

#include "app/my_frame.h"

void TCoordApp::InitMainWindow() {
    auto coord = std::make_unique<TCoord>(std::move(mailslots));
    SetMainWindow(std::make_unique<TMyFrame>(std::move(coord)));
}
