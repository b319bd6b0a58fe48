#pragma once
// Completing a stored Asio completion handler from another thread: the handler runs on its
// own associated executor (a coroutine resumes where it was suspended), and its cancellation
// slot is cleared there first, on the thread that owns the slot.
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/post.hpp>
#include <functional>
#include <tuple>
#include <utility>

namespace velmora::detail {

template <class Handler, class... Args>
void post_completion(Handler handler, Args... args) {
  auto executor = boost::asio::get_associated_executor(handler);
  boost::asio::post(std::move(executor), [handler = std::move(handler),
                                          args = std::make_tuple(std::move(args)...)]() mutable {
    boost::asio::get_associated_cancellation_slot(handler).clear();
    std::apply([&](auto&... values) { std::move(handler)(std::move(values)...); }, args);
  });
}

}  // namespace velmora::detail
