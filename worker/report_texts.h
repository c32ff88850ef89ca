#pragma once
// The fixed Chinese texts of the worker's failure reports (UTF-8).

// Messages: what the user reads first.
constexpr char kUpdateInfoFailed[] = "获取更新信息错误，请联系客服！";
constexpr char kCreateFileFailed[] = "创建文件失败，请确认是否拥有管理员权限！";
constexpr char kDownloadFailed[] = "下载文件失败，请确认网络正常！";
constexpr char kUnpackFailed[] = "解压文件失败，请联系客服！";
constexpr char kInstallFileFailed[] = "安装文件失败，请关闭客户端并确认是否拥有管理员权限！";
constexpr char kPackageDamaged[] = "安装包已损坏，请确认网络正常后重新安装！";
constexpr char kPackageForged[] = "安装包签名验证失败，请联系客服！";

// Details.
constexpr char kJsonParseFailed[] = "Json解析失败";
constexpr char kNoPackageAddress[] = "更新信息中没有安装包地址";
constexpr char kUpdateInfoTooLarge[] = "更新信息过大";
constexpr char kPackageAddressNotHttps[] = "安装包地址不是安全的HTTPS地址";
constexpr char kPackageHostNotAllowed[] = "安装包地址不在允许的下载域名内";
constexpr char kPackageNotSigned[] = "更新信息中没有安装包签名";
constexpr char kPackageDigestMalformed[] = "更新信息中的安装包校验值格式错误";
constexpr char kPackageSignatureMalformed[] = "更新信息中的安装包签名格式错误";
constexpr char kPackageRedirectNotAllowed[] = "安装包下载被转到不允许的地址";
constexpr char kPackageDigestMismatch[] = "安装包校验值不符";
constexpr char kPackageSignatureInvalid[] = "安装包签名无效";
constexpr char kWriteFileFailed[] = "写文件失败";
constexpr char kCreateInstallFolderFailed[] = "创建安装目录失败";
constexpr char kPackageNotArchive[] = "安装包不是有效的压缩文件";
constexpr char kInstallPathTooLong[] = "安装路径过长";
constexpr char kTransferStalled[] = "网络传输超时";
constexpr char kResumeRangeWrong[] = "服务器续传的内容与请求不符";
// Filled with the HTTP status code.
constexpr char kUnexpectedStatus[] = "服务器返回HTTP状态码%1";
// Filled with the entry's name.
constexpr char kEntryWriteFailed[] = "写入文件失败：%1";
// Filled with the entry's name.
constexpr char kEntryDataFailed[] = "读取安装包中的%1失败";
// Filled with the entry's position, counted from 1.
constexpr char kEntryReadFailed[] = "读取安装包第%1项失败";
