#include "scenes/PatrolRoutes.h"

namespace scenes {

PatrolSetup BuildPatrolRoutes(platform::Engine&, platform::GameObject*, const MapData&) { return {}; }

}  // namespace scenes
