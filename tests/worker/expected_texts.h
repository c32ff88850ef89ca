#pragma once
// The worker's messages as the user reads them in the error box, named once for every test. Typed
// here again, not taken from the worker, so that a changed text fails the tests.

namespace expected_text {

// First lines: which step failed and what to do.
inline constexpr char kUpdateFailed[] = "获取更新信息错误，请联系客服！";
inline constexpr char kDownloadFailed[] = "下载文件失败，请确认网络正常！";
inline constexpr char kUnpackFailed[] = "解压文件失败，请联系客服！";
inline constexpr char kCreateFailed[] = "创建文件失败，请确认是否拥有管理员权限！";
inline constexpr char kInstallFailed[] = "安装文件失败，请关闭客户端并确认是否拥有管理员权限！";
inline constexpr char kPathTooLong[] = "安装路径过长，请选择较短的安装路径后重试！";
inline constexpr char kDamaged[] = "安装包已损坏，请确认网络正常后重新安装！";
inline constexpr char kForged[] = "安装包签名验证失败，请联系客服！";
inline constexpr char kRedirectRefused[] = "安装包下载地址异常，请联系客服！";

// Details.
inline constexpr char kWriteFailed[] = "写文件失败";

} // namespace expected_text
