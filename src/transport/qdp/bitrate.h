// Estimates the bit rate that one QDP channel can carry: up in growing steps, down by 30% when the window congests.
// Rates are in Mbit/s. It has no lock and no clock.
#pragma once

#include "transport/qdp/sender.h"

class QdpBitrate {
public:
    // One round of the estimator.
    float estimate(const QdpSendFigures &figures, const QdpCongestionLevel &level, QdpTime rtt, QdpTime now);

    void set_bounds(float minimum, float maximum);

    float maximum() const { return maximum_; }
    uint32_t congestion_events() const { return congestion_events_; }

private:
    void raise(uint32_t bytes_sent, QdpTime now);

    float maximum_ = 10;
    float minimum_ = 2;
    float current_ = 0;
    double throughput_ = 0;
    uint32_t step_ = 1;
    uint32_t rounds_ = 0;
    uint32_t congested_rounds_ = 0;
    uint32_t congestion_events_ = 0;
    bool reset_ = true;
    uint32_t bytes_at_raise_ = 0;
    QdpTime time_of_raise_ = 0;
};
