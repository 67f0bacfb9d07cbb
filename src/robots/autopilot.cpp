#include "robots/autopilot.h"

#include <cstring>

#include <ode/ode.h>

#include "bike/bike.h"
#include "platform/log.h"

const Personality k_personalities[PERSONALITIES] = {
    {"empty", 0, 0, 0.0f, 0.0f, 0.0f},  {"bram", 0, 0, 1.0f, 0.2f, 0.4f},   {"corvo", 2, 1, 10.0f, 0.2f, 0.4f},
    {"dunn", 1, 0, 10.0f, 0.0f, 0.1f},  {"tester", 3, 3, 1.0f, 0.2f, 0.4f},
};

void autopilot_set_personality(BikeState *bike, const char *name) {
    for (int i = 1; i < PERSONALITIES; i++) {
        if (name && strcmp(name, k_personalities[i].name) == 0) {
            bike->personality = i;
            return;
        }
    }
    zolm_log("auto pilot personality '%s' not found\n", name ? name : "");
    bike->personality = 1;
}

// (point - frame) . forward, forward being the frame's -z axis.
static double ahead_of(const BikeState *bike, const LinePoint *p) {
    dBodyID frame = bike->bodies[BODY_FRAME];
    const dReal *pos = dBodyGetPosition(frame);
    dVector3 forward;
    dBodyVectorToWorld(frame, 0, 0, -1, forward);
    return (p->x - pos[0]) * forward[0] + (p->y - pos[1]) * forward[1] + (p->z - pos[2]) * forward[2];
}

double path_position(const BikeState *bike) {
    const LinePoints *path = &bike->path;
    int target = bike->path_target;
    if (path->count <= 0) return 0.0;
    if (target > path->count) target = path->count;
    double ahead = 0.0;   // d' of the point after the one examined
    for (int i = target - 1; i >= 0; i--) {
        double d = ahead_of(bike, &path->points[i]);
        if (d < 0) {
            if (i == target - 1) return target;
            if (ahead <= 0) return i + 1;
            double t = -d / (ahead - d);
            return i + 1 + (t < 0 ? 0 : t > 1 ? 1 : t);
        }
        ahead = d;
    }
    return 0.0;
}
