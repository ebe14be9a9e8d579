#pragma once

namespace vorn_mysql::types::mysql_time {

// Stand-in for the driver's own TIME value (a signed duration of up to 838
// hours), which takes the type information of TIME.
struct MySqlTime {};

}  // namespace vorn_mysql::types::mysql_time
