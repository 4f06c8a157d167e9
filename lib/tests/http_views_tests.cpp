/*
 * Checks that the request and response objects act as named views over one array: each property
 * used here stands for a fixed index, and reads and writes go to that element.
 */
#include <gtest/gtest.h>

#include "lib/htable.h"
#include "lib/http_views.h"

using quellon::AutomationError;
using quellon::SafeArray;
using quellon::Variant;

TEST(HTTPViews, RequestPropertiesReadTheirElements) {
    quellon::Ref<THTTPRequest> req = quellon::make<THTTPRequest>();
    SafeArray a = SafeArray::vector(0, 28);
    quellon::Ref<THTable> fields = quellon::make<THTable>();
    a.at(8) = "POST";
    a.at(12) = fields;
    req->setData(Variant(a));
    EXPECT_EQ(req->get("method"), Variant("POST"));
    EXPECT_EQ(req->get("queryFields").object().get(), static_cast<quellon::Object*>(fields.get()));
    // A put lands in the array the view holds, so data() taken afterwards shows it at index 10.
    req->put("pathInfo", "/x");
    EXPECT_EQ(req->data().array().at(10), Variant("/x"));
}

TEST(HTTPViews, ResponseWriteShowsInData) {
    quellon::Ref<THTTPResponse> resp = quellon::make<THTTPResponse>();
    SafeArray a = SafeArray::vector(0, 7);
    a.at(7) = 404;
    resp->put("data", Variant(a));
    resp->put("content", "<html>");
    // Fetched only after the content write, so index 0 holds the new text while 404 at index 7
    // stays.
    Variant back = resp->get("data");
    EXPECT_EQ(back.array().at(0), Variant("<html>"));
    EXPECT_EQ(back.array().at(7), Variant(404));
    EXPECT_TRUE(back.array().at(1).isEmpty());
    EXPECT_EQ(resp->get("statusCode"), Variant(404));
}

TEST(HTTPViews, ViewWithoutArrayOrWrongBoundsFails) {
    quellon::Ref<THTTPRequest> req = quellon::make<THTTPRequest>();
    EXPECT_THROW(req->get("content"), AutomationError);
    EXPECT_THROW(req->put("content", "x"), AutomationError);
    // Bounds 1 to 29 give as many elements as 0 to 28, yet properties keep their indexes; setData
    // accepts the array and only the access throws.
    req->setData(Variant(SafeArray::vector(1, 29)));
    EXPECT_THROW(req->get("content"), AutomationError);  // index 0 lies outside
    EXPECT_NO_THROW(req->get("contentEncoding"));
}
