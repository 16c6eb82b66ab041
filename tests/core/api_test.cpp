#include "core/api.h"

#include "core/api_reply.h"
#include "core/status.h"

#include <gtest/gtest.h>

TEST(Api, ARequestThatTheFullPoolRefusesHasFailed)
{
    TSQ_HttpAsyncCreate(1);
    HttpJob taken;
    TSQ_HttpAsyncRequest(taken.put(), "http://127.0.0.1:1/", "GET", "", nullptr, 0, nullptr, 1000, false);
    ASSERT_NE(taken.get(), 0u);

    ApiRequest request;
    api_request_start(request, "api.test", "GET", "/me", "", nullptr, 0);
    EXPECT_EQ(api_request_poll(request, HTTP_OK), ApiState::Failed);
    EXPECT_EQ(request.status, MORVEK_ERR_NO_RESPONSE);
    EXPECT_STREQ(request.message, "Failed request to /me. Please check your internet connection.");
    EXPECT_EQ(api_request_poll(request, HTTP_OK), ApiState::Idle);

    taken.reset();
    TSQ_HttpAsyncDestroy();
}
